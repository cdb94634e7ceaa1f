// The picture on the page as the window shows it: every pixel of the virtual PC's screen the same
// weight at any size. The screen is enlarged by the largest whole number that fits and then
// filtered to the final size; done in one step here, by area sampling in a WebGL shader: each
// pixel of the page's canvas takes the screen's pixels in the share of its area that they cover.
// At a whole scale that is pixel for pixel. Without WebGL 2, where WebGL is a software rasteriser
// (shading the whole enlarged picture on the CPU costs more than the whole run), and while the
// WebGL context is lost, a 2D canvas holds the screen enlarged by the largest whole number that
// fits at 4:3, the same on both axes, and the browser smooths that to the same box. Either way
// the picture is drawn only when the screen changed, at most once per display frame. The text
// cursor blinks over the picture. That is the sharp look; the crt look, on request, shows a
// period monitor's scanlines and glow instead (below), on the 2D path its scanlines alone.
'use strict';

var SpheratronMonitor = (function () {
  const VERTEX_SHADER = `#version 300 es
in vec2 corner;
void main() { gl_Position = vec4(corner, 0.0, 1.0); }`;

  // One axis: the footprint [a, b) of the output pixel in screen pixels lies in at most two
  // screen pixels when enlarging; the linear filter between their centres mixes them in the share
  // each covers. When shrinking, the footprint's centre, filtered. Both looks sample so.
  const SAMPLE_AT = `float sampleAt(float outputPixel, float outputPixels, float screenPixels) {
  float scale = screenPixels / outputPixels;
  float a = outputPixel * scale;
  float b = a + scale;
  if (scale >= 1.0) return (a + b) * 0.5;
  float edge = floor(b);
  if (edge > a && edge < b) return edge - 0.5 + (b - edge) / scale;
  return floor(a) + 0.5;
}
`;

  const FRAGMENT_SHADER = `#version 300 es
precision highp float;
uniform sampler2D screen;
uniform vec2 screenSize;
uniform vec2 outputSize;
out vec4 colour;
${SAMPLE_AT}void main() {
  float x = floor(gl_FragCoord.x);
  float y = outputSize.y - 1.0 - floor(gl_FragCoord.y);
  vec2 at = vec2(sampleAt(x, outputSize.x, screenSize.x), sampleAt(y, outputSize.y, screenSize.y));
  colour = vec4(texture(screen, at / screenSize).rgb, 1.0);
}`;

  function compile(gl, type, source) {
    const shader = gl.createShader(type);
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
      throw new Error(gl.getShaderInfoLog(shader));
    }
    return shader;
  }

  // --- the crt look: a VGA monitor's scanlines and glow ------------------------------------
  // Each source line is a beam's trace: a bright core with a Gaussian profile across the line,
  // exp(-(d/sigma)^2) with d the distance from the line's centre in line pitches, wider the
  // brighter the line (sigma from CRT_SIGMA_DARK to CRT_SIGMA_BRIGHT), each line's profile of
  // unit area, so that a line keeps the light it had and the mean brightness stays the sharp
  // look's. An output pixel takes the profile's integral over its own height (no aliasing at any
  // phase); below CRT_FULL_PITCH device pixels per line the profile fades to the flat line, gone
  // at CRT_NONE_PITCH, where the lines cannot be resolved. Across, the beam's softness:
  // [0.25, 0.5, 0.25] over neighbouring source pixels of the area-sampled line. Then the
  // phosphor's glow: a small blur (under a source pixel's radius) added back at CRT_GLOW_WEIGHT,
  // the lines taken at CRT_LINE_GAIN, so that the mean brightness is about a tenth above the
  // sharp look's (the brightest cores clip). Both are linear in the picture: every glyph keeps the
  // same weight wherever it stands. No curvature, no noise, no colour fringes.
  const CRT_SIGMA_DARK = 0.30;
  const CRT_SIGMA_BRIGHT = 0.45;
  const CRT_FULL_PITCH = 2.5;
  const CRT_NONE_PITCH = 1.5;
  const CRT_GLOW_WEIGHT = 0.2;
  const CRT_LINE_GAIN = 0.9;
  // Source pixels (and lines) round a changed one whose light reaches the canvas: the glow's
  // taps, the softening and the neighbouring lines reach the first; one more for the footprint.
  const CRT_REACH = 2;

  const CRT_FRAGMENT_SHADER = `#version 300 es
precision highp float;
uniform sampler2D screen;
uniform vec2 screenSize;
uniform vec2 outputSize;
uniform float strength;
out vec4 colour;
${SAMPLE_AT}// erf, within 1.5e-7 (Abramowitz and Stegun 7.1.26).
float erf(float x) {
  float t = 1.0 / (1.0 + 0.3275911 * abs(x));
  float y = 1.0 - t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 +
            t * (-1.453152027 + t * 1.061405429)))) * exp(-x * x);
  return sign(x) * y;
}
// Line n at column u (area-sampled, in screen pixels), softened across.
vec3 line(float n, float u) {
  float v = (n + 0.5) / screenSize.y;
  float w = 1.0 / screenSize.x;
  return 0.25 * texture(screen, vec2((u - 1.0) * w, v)).rgb +
         0.5 * texture(screen, vec2(u * w, v)).rgb +
         0.25 * texture(screen, vec2((u + 1.0) * w, v)).rgb;
}
void main() {
  float x = floor(gl_FragCoord.x);
  float y = outputSize.y - 1.0 - floor(gl_FragCoord.y);
  float u = sampleAt(x, outputSize.x, screenSize.x);
  // The output pixel's height [a, b) in lines.
  float pitch = screenSize.y / outputSize.y;
  float a = y * pitch;
  float b = a + pitch;
  float centre = floor((a + b) * 0.5);
  vec3 sum = vec3(0.0);
  for (float k = -1.0; k <= 1.0; k += 1.0) {
    float n = centre + k;
    if (n < 0.0 || n >= screenSize.y) continue;
    vec3 c = line(n, u);
    float sigma = mix(${CRT_SIGMA_DARK.toFixed(3)}, ${CRT_SIGMA_BRIGHT.toFixed(3)},
                      max(c.r, max(c.g, c.b)));
    float beam = 0.5 * (erf((b - n - 0.5) / sigma) - erf((a - n - 0.5) / sigma)) / pitch;
    float box = clamp(min(b, n + 1.0) - max(a, n), 0.0, pitch) / pitch;
    sum += c * mix(box, beam, strength);
  }
  // The glow: a blur of about [0.3, 0.4, 0.3] each way, in four linear taps.
  vec2 at = vec2((x + 0.5) * screenSize.x / outputSize.x, (y + 0.5) * pitch) / screenSize;
  vec2 tap = 0.6 / screenSize;
  vec3 blur = 0.25 * (texture(screen, at - tap).rgb + texture(screen, at + tap).rgb +
                      texture(screen, at + vec2(tap.x, -tap.y)).rgb +
                      texture(screen, at + vec2(-tap.x, tap.y)).rgb);
  colour = vec4(${CRT_LINE_GAIN.toFixed(3)} * sum + ${CRT_GLOW_WEIGHT.toFixed(3)} * blur, 1.0);
}`;

  // The scanlines' strength at this many device pixels per source line: 1 at CRT_FULL_PITCH
  // and above, 0 at CRT_NONE_PITCH and below, smooth between.
  function scanlineStrength(pitch) {
    const t = Math.min(1, Math.max(0, (pitch - CRT_NONE_PITCH) / (CRT_FULL_PITCH - CRT_NONE_PITCH)));
    return t * t * (3 - 2 * t);
  }

  // The rectangle r of a w x h screen grown by n pixels each way, within the screen.
  function reached(r, n, w, h) {
    const x = Math.max(0, r.x - n);
    const y = Math.max(0, r.y - n);
    return { x, y, w: Math.min(w, r.x + r.w + n) - x, h: Math.min(h, r.y + r.h + n) - y };
  }

  // The crt look's program on the WebGL painter's context (its texture and corners shared).
  function webglCrtPass(gl, corners) {
    const program = gl.createProgram();
    gl.attachShader(program, compile(gl, gl.VERTEX_SHADER, VERTEX_SHADER));
    gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, CRT_FRAGMENT_SHADER));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS) && !gl.isContextLost()) {
      throw new Error(gl.getProgramInfoLog(program));
    }
    const corner = gl.getAttribLocation(program, 'corner');
    return {
      program,
      screenSize: gl.getUniformLocation(program, 'screenSize'),
      outputSize: gl.getUniformLocation(program, 'outputSize'),
      reach: CRT_REACH,
      use(width, height, outputWidth, outputHeight) {
        gl.useProgram(program);
        gl.bindBuffer(gl.ARRAY_BUFFER, corners);
        gl.enableVertexAttribArray(corner);
        gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
        gl.uniform1f(gl.getUniformLocation(program, 'strength'),
                     scanlineStrength(outputHeight / height));
      },
    };
  }

  // The renderers that draw on the CPU: a picture there costs what the 2D path's costs several
  // times over.
  const SOFTWARE_RENDERER = /swiftshader|llvmpipe|softpipe|software|basic render|lavapipe/i;

  function rendererName(gl) {
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) || '');
  }

  // The WebGL 2 context of a canvas of its own, or null. auto: none where the browser says it
  // would be slow or the renderer is a software one.
  function webglContext(auto) {
    const canvas = document.createElement('canvas');
    // The drawing buffer is kept between pictures, so that a picture redraws only what changed
    // (a run's sweeps change a few pixels).
    const gl = canvas.getContext('webgl2', { alpha: false, antialias: false, depth: false,
                                            preserveDrawingBuffer: true,
                                            failIfMajorPerformanceCaveat: auto });
    if (!gl) return null;
    if (auto && SOFTWARE_RENDERER.test(rendererName(gl))) {
      const lose = gl.getExtension('WEBGL_lose_context');
      if (lose) lose.loseContext();
      return null;
    }
    return gl;
  }

  // The painter on a WebGL 2 context: its program, buffer and texture made anew (again after a
  // lost context is restored).
  function webglPainter(gl) {
    const canvas = gl.canvas;
    const program = gl.createProgram();
    gl.attachShader(program, compile(gl, gl.VERTEX_SHADER, VERTEX_SHADER));
    gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, FRAGMENT_SHADER));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS) && !gl.isContextLost()) {
      throw new Error(gl.getProgramInfoLog(program));
    }
    gl.useProgram(program);
    const corners = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, corners);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    const corner = gl.getAttribLocation(program, 'corner');
    gl.enableVertexAttribArray(corner);
    gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
    const texture = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    const screenSize = gl.getUniformLocation(program, 'screenSize');
    const outputSize = gl.getUniformLocation(program, 'outputSize');
    let textureWidth = 0;
    let textureHeight = 0;
    // The crt look's pass, made when first asked for, and whether it draws.
    let crtPass = null;
    let crt = null;
    return {
      kind: 'webgl',
      canvas,
      // The look drawn from now: 'sharp' or 'crt'.
      look(name) {
        if (name === 'crt' && !crtPass) {
          try {
            crtPass = webglCrtPass(gl, corners);
          } catch (error) {
            console.warn('no crt look on WebGL:', error.message);
          }
        }
        crt = name === 'crt' ? crtPass : null;
      },
      // The rectangle (x, y, w, h) of the screen's pixels (rows of width) changed.
      upload(pixels, width, height, x, y, w, h) {
        if (width !== textureWidth || height !== textureHeight) {
          gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE,
                        pixels);
          textureWidth = width;
          textureHeight = height;
          return;
        }
        gl.pixelStorei(gl.UNPACK_ROW_LENGTH, width);
        gl.texSubImage2D(gl.TEXTURE_2D, 0, x, y, w, h, gl.RGBA, gl.UNSIGNED_BYTE, pixels,
                         (y * width + x) * 4);
        gl.pixelStorei(gl.UNPACK_ROW_LENGTH, 0);
      },
      // The drawing buffer for a picture of cssWidth x cssHeight CSS pixels: one pixel for each
      // device pixel. Returns whether it changed (and so holds nothing).
      place(cssWidth, cssHeight, ratio) {
        const width = Math.max(1, Math.round(cssWidth * ratio));
        const height = Math.max(1, Math.round(cssHeight * ratio));
        if (canvas.width === width && canvas.height === height) return false;
        canvas.width = width;
        canvas.height = height;
        return true;
      },
      // Draws the canvas's pixels that the screen's rectangle (x, y, w, h) reaches (none given:
      // all of them).
      draw(changed) {
        if (!textureWidth) return;
        const W = canvas.width;
        const H = canvas.height;
        gl.viewport(0, 0, W, H);
        if (crt) {
          crt.use(textureWidth, textureHeight, W, H);
          gl.uniform2f(crt.screenSize, textureWidth, textureHeight);
          gl.uniform2f(crt.outputSize, W, H);
        } else {
          gl.useProgram(program);
          gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
          gl.uniform2f(screenSize, textureWidth, textureHeight);
          gl.uniform2f(outputSize, W, H);
        }
        if (changed && crt) changed = reached(changed, crt.reach, textureWidth, textureHeight);
        if (changed) {
          // A screen pixel reaches the canvas's pixels it covers, and one more each side.
          const left = Math.max(0, Math.floor(changed.x * W / textureWidth) - 1);
          const right = Math.min(W, Math.ceil((changed.x + changed.w) * W / textureWidth) + 1);
          const top = Math.max(0, Math.floor(changed.y * H / textureHeight) - 1);
          const bottom = Math.min(H, Math.ceil((changed.y + changed.h) * H / textureHeight) + 1);
          gl.enable(gl.SCISSOR_TEST);
          gl.scissor(left, H - bottom, right - left, bottom - top);
        }
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
        gl.disable(gl.SCISSOR_TEST);
      },
    };
  }

  // The 2D path: the screen enlarged onto the canvas by one whole number for both axes (the
  // largest whose picture fits the box, at least 1), pixel for pixel; the browser smooths the
  // canvas to the box, as the window filters its whole-scale picture. Only the changed rectangle
  // is put, straight from the screen's pixels at scale 1 (the usual case), else enlarged here
  // first: no canvas between, whose every change the browser would copy whole.
  function plainPainter() {
    const canvas = document.createElement('canvas');
    const context = canvas.getContext('2d', { alpha: false });
    let image = null;
    let scale = 1;
    let boxWidth = 0;
    let boxHeight = 0;
    // The enlarged rectangle's pixels, kept for the next one that fits.
    let enlarged = null;
    function fit() {
      const width = image.width;
      const height = image.height;
      scale = Math.max(1, Math.min(Math.floor(boxWidth / width), Math.floor(boxHeight / height)));
      if (canvas.width === width * scale && canvas.height === height * scale) return false;
      canvas.width = width * scale;
      canvas.height = height * scale;
      return true;
    }
    // Each screen pixel of the rectangle as a square of scale x scale canvas pixels.
    function putEnlarged(x, y, w, h) {
      const W = w * scale;
      const H = h * scale;
      if (!enlarged || enlarged.width < W || enlarged.height < H) {
        enlarged = new ImageData(Math.max(W, enlarged ? enlarged.width : 0),
                                 Math.max(H, enlarged ? enlarged.height : 0));
      }
      const from = new Uint32Array(image.data.buffer, image.data.byteOffset,
                                   image.width * image.height);
      const to = new Uint32Array(enlarged.data.buffer);
      const stride = enlarged.width;
      for (let row = 0; row < h; row++) {
        const source = (y + row) * image.width + x;
        const line = row * scale * stride;
        for (let col = 0; col < w; col++) {
          to.fill(from[source + col], line + col * scale, line + (col + 1) * scale);
        }
        for (let copy = 1; copy < scale; copy++) {
          to.copyWithin(line + copy * stride, line, line + W);
        }
      }
      context.putImageData(enlarged, x * scale, y * scale, 0, 0, W, H);
    }
    return {
      kind: '2d',
      canvas,
      upload(pixels, width, height, x, y, w, h) {
        if (!image || image.data !== pixels || image.width !== width || image.height !== height) {
          // The screen's own array, not a copy: each picture puts its rectangle alone.
          image = new ImageData(pixels, width, height);
          x = 0; y = 0; w = width; h = height;
          fit();
        }
      },
      place(cssWidth, cssHeight, ratio) {
        boxWidth = Math.round(cssWidth * ratio);
        boxHeight = Math.round(cssHeight * ratio);
        return image ? fit() : false;
      },
      draw(changed) {
        if (!image) return;
        const r = changed || { x: 0, y: 0, w: image.width, h: image.height };
        if (scale === 1) context.putImageData(image, 0, 0, r.x, r.y, r.w, r.h);
        else putEnlarged(r.x, r.y, r.w, r.h);
      },
    };
  }

  // The crt look on the 2D path, scanlines only: the canvas at the box's own device pixels, the
  // screen smoothed onto it by the browser, then a pattern of the lines' profile (one per size,
  // made when the size changes) multiplied over what was drawn. The pattern can only darken: its
  // dark trough at each line's edge (CRT_PLAIN_DEPTH deep, CRT_PLAIN_WIDTH pitches wide) keeps
  // the mean within about a tenth of the sharp look's.
  const CRT_PLAIN_DEPTH = 0.5;
  const CRT_PLAIN_WIDTH = 0.11;

  // The pattern's value for each of the canvas's rows, showing `lines` lines in `rows` rows:
  // 1 less the trough's integral over the row's height, the trough faded as the WebGL look's.
  function scanlinePattern(lines, rows) {
    const pitch = rows / lines;
    const depth = CRT_PLAIN_DEPTH * scanlineStrength(pitch);
    const values = new Float32Array(rows);
    // The trough exp(-(d/w)^2) at each line's edge, integrated: w*sqrt(pi)/2*erf(d/w).
    const erf = (x) => {
      const t = 1 / (1 + 0.3275911 * Math.abs(x));
      const y = 1 - t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 +
                t * (-1.453152027 + t * 1.061405429)))) * Math.exp(-x * x);
      return Math.sign(x) * y;
    };
    const w = CRT_PLAIN_WIDTH;
    for (let row = 0; row < rows; row++) {
      const a = row / pitch;
      const b = (row + 1) / pitch;
      let dark = 0;
      for (let edge = Math.floor(a); edge <= Math.ceil(b); edge++) {
        dark += 0.5 * w * Math.sqrt(Math.PI) * (erf((b - edge) / w) - erf((a - edge) / w));
      }
      values[row] = 1 - depth * dark / (b - a);
    }
    return values;
  }

  function crtPlainPainter() {
    const canvas = document.createElement('canvas');
    const context = canvas.getContext('2d', { alpha: false });
    const sheet = document.createElement('canvas');
    const sheetContext = sheet.getContext('2d', { alpha: false });
    const pattern = document.createElement('canvas');
    let image = null;
    let boxWidth = 0;
    let boxHeight = 0;
    let patternLines = 0;
    function fit() {
      const width = Math.max(1, boxWidth);
      const height = Math.max(1, boxHeight);
      if (canvas.width === width && canvas.height === height && patternLines === sheet.height) {
        return false;
      }
      canvas.width = width;
      canvas.height = height;
      patternLines = sheet.height;
      // The pattern as large as the canvas: drawn without resampling.
      pattern.width = width;
      pattern.height = height;
      const patternContext = pattern.getContext('2d', { alpha: false });
      const rows = patternContext.createImageData(width, height);
      const values = scanlinePattern(sheet.height, height);
      for (let row = 0; row < height; row++) {
        const v = Math.round(255 * values[row]);
        const from = row * width * 4;
        for (let i = from; i < from + width * 4; i += 4) {
          rows.data[i] = v;
          rows.data[i + 1] = v;
          rows.data[i + 2] = v;
          rows.data[i + 3] = 255;
        }
      }
      patternContext.putImageData(rows, 0, 0);
      return true;
    }
    return {
      kind: '2d',
      canvas,
      upload(pixels, width, height, x, y, w, h) {
        if (!image || image.data !== pixels || image.width !== width || image.height !== height) {
          sheet.width = width;
          sheet.height = height;
          image = new ImageData(pixels, width, height);
          x = 0; y = 0; w = width; h = height;
          fit();
        }
        sheetContext.putImageData(image, 0, 0, x, y, w, h);
      },
      place(cssWidth, cssHeight, ratio) {
        boxWidth = Math.round(cssWidth * ratio);
        boxHeight = Math.round(cssHeight * ratio);
        return image ? fit() : false;
      },
      draw(changed) {
        if (!image) return;
        const sx = canvas.width / sheet.width;
        const sy = canvas.height / sheet.height;
        // The canvas's pixels that the smoothing of the changed pixels reaches (its cubic filter:
        // two screen pixels each way), whole; the screen drawn two pixels further still, so that
        // nothing inside them is an edge of what is drawn.
        const r = changed ? reached(changed, 2, sheet.width, sheet.height)
                          : { x: 0, y: 0, w: sheet.width, h: sheet.height };
        const left = Math.floor(r.x * sx);
        const top = Math.floor(r.y * sy);
        const right = Math.min(canvas.width, Math.ceil((r.x + r.w) * sx));
        const bottom = Math.min(canvas.height, Math.ceil((r.y + r.h) * sy));
        const from = changed ? reached(r, 2, sheet.width, sheet.height) : r;
        context.save();
        context.beginPath();
        context.rect(left, top, right - left, bottom - top);
        context.clip();
        context.imageSmoothingEnabled = true;
        context.imageSmoothingQuality = 'high';
        context.drawImage(sheet, from.x, from.y, from.w, from.h, from.x * sx, from.y * sy,
                          from.w * sx, from.h * sy);
        context.globalCompositeOperation = 'multiply';
        context.drawImage(pattern, left, top, right - left, bottom - top, left, top,
                          right - left, bottom - top);
        context.restore();
      },
    };
  }

  // The monitor in an element of the page (the picture's box, placed by the page): show(...)
  // for the screen, cursor(mark) for the text cursor. The page's style sheet holds the blink's
  // keyframes (spheratron-blink). painter: 'auto' (WebGL 2 where it is drawn by a GPU), or
  // 'webgl' or '2d' to have that one. look: 'sharp' (the exact pixels) or 'crt'.
  function create(element, painterWanted = 'auto', lookWanted = 'sharp') {
    let look = lookWanted === 'crt' ? 'crt' : 'sharp';
    // The 2D path's painter for the look.
    const plainFor = () => (look === 'crt' ? crtPlainPainter() : plainPainter());
    let painter = null;
    // The WebGL context, kept while it is lost: the browser may give it back.
    let gl = null;
    if (painterWanted !== '2d') {
      try {
        gl = webglContext(painterWanted === 'auto');
        if (gl) painter = webglPainter(gl);
      } catch (error) {
        console.warn('no WebGL picture:', error.message);
        gl = null;
      }
    }
    if (!painter) painter = plainFor();
    let plain = painter.kind === '2d' ? painter : null;

    // The screen as last shown (RGBA), kept for the screen's own file and for drawing anew.
    let screen = null;
    let width = 0;
    let height = 0;
    let cssWidth = 0;
    let cssHeight = 0;
    let ratio = 1;
    // What waits for the next display frame: the screen's changed rectangle, a whole redraw.
    let dirty = null;
    let whole = false;
    let frameAsked = false;
    let frames = 0;

    function mount(next) {
      if (next.look) next.look(look);
      next.canvas.style.cssText = 'display: block; width: 100%; height: 100%;';
      if (painter.canvas !== next.canvas && painter.canvas.parentNode === element) {
        element.replaceChild(next.canvas, painter.canvas);
      } else if (next.canvas.parentNode !== element) {
        element.insertBefore(next.canvas, element.firstChild);
      }
      painter = next;
      whole = true;
      askFrame();
    }

    function paint() {
      frameAsked = false;
      if (!screen) return;
      frames += 1;
      if (whole) {
        painter.upload(screen, width, height, 0, 0, width, height);
        painter.place(cssWidth, cssHeight, ratio);
        painter.draw(null);
      } else if (dirty) {
        painter.upload(screen, width, height, dirty.x, dirty.y, dirty.w, dirty.h);
        painter.draw(dirty);
      }
      whole = false;
      dirty = null;
    }

    function askFrame() {
      if (frameAsked) return;
      frameAsked = true;
      requestAnimationFrame(paint);
    }

    if (gl) {
      // A lost context (a GPU reset, a driver update, too many contexts): the 2D path until the
      // browser gives the context back, then the WebGL picture again, drawn whole.
      gl.canvas.addEventListener('webglcontextlost', (event) => {
        event.preventDefault();
        if (!plain) plain = plainFor();
        mount(plain);
      });
      gl.canvas.addEventListener('webglcontextrestored', () => {
        try {
          mount(webglPainter(gl));
        } catch (error) {
          console.warn('no WebGL picture after the context came back:', error.message);
        }
      });
    }
    mount(painter);

    // The text cursor: a bar over the picture, blinking by the browser's own animation, so that
    // a blink costs the page nothing and the screen itself (what the screenshot key saves)
    // never holds it.
    const cursorBar = document.createElement('div');
    cursorBar.setAttribute('aria-hidden', 'true');
    cursorBar.style.cssText = 'position: absolute; pointer-events: none; display: none;';
    element.appendChild(cursorBar);
    let mark = null;  // { x, y, w, h, rgb, halfPeriodMs } in the screen's pixels, or null

    function placeCursor() {
      if (!mark || !width || mark.x + mark.w > width || mark.y + mark.h > height) {
        cursorBar.style.display = 'none';
        return;
      }
      const sx = cssWidth / width;
      const sy = cssHeight / height;
      cursorBar.style.left = (mark.x * sx) + 'px';
      cursorBar.style.top = (mark.y * sy) + 'px';
      cursorBar.style.width = (mark.w * sx) + 'px';
      cursorBar.style.height = (mark.h * sy) + 'px';
      cursorBar.style.background = '#' + mark.rgb.toString(16).padStart(6, '0');
      cursorBar.style.display = 'block';
    }

    return {
      get kind() { return painter.kind; },
      get look() { return look; },
      // The look from now ('sharp' or 'crt'), drawn whole at the next display frame. The 2D path
      // has a painter for each; the WebGL one a pass for each.
      setLook(name) {
        const next = name === 'crt' ? 'crt' : 'sharp';
        if (next === look) return;
        look = next;
        if (painter.kind === '2d') {
          plain = plainFor();
          mount(plain);
        } else {
          // (A lost context makes the 2D painter of the look then.)
          plain = null;
          mount(painter);
        }
      },
      // rgba: the whole screen (width x height), of which (x, y, w, h) changed. Drawn at the
      // next display frame, with whatever else changed until then.
      show(rgba, newWidth, newHeight, x, y, w, h) {
        const resized = newWidth !== width || newHeight !== height || !screen;
        if (resized) {
          width = newWidth;
          height = newHeight;
          screen = new Uint8ClampedArray(width * height * 4);
          x = 0; y = 0; w = width; h = height;
          whole = true;
        }
        // The rectangle's rows in one copy, with the pixels between them (rgba is the whole
        // screen, so those are as shown already).
        if (w > 0 && h > 0) {
          const from = (y * width + x) * 4;
          screen.set(rgba.subarray(from, ((y + h - 1) * width + x + w) * 4), from);
        }
        if (dirty) {
          const right = Math.max(dirty.x + dirty.w, x + w);
          const bottom = Math.max(dirty.y + dirty.h, y + h);
          dirty.x = Math.min(dirty.x, x);
          dirty.y = Math.min(dirty.y, y);
          dirty.w = right - dirty.x;
          dirty.h = bottom - dirty.y;
        } else {
          dirty = { x, y, w, h };
        }
        if (resized) placeCursor();
        askFrame();
      },
      // The cursor's underline (null: none), on from now, then blinking every halfPeriodMs.
      cursor(newMark) {
        const appears = !mark || !newMark || newMark.halfPeriodMs !== mark.halfPeriodMs;
        mark = newMark;
        if (appears && mark) {
          cursorBar.style.animation = 'none';
          void cursorBar.offsetWidth;  // the animation starts again, on
          cursorBar.style.animation = `spheratron-blink ${2 * mark.halfPeriodMs}ms step-end infinite`;
        }
        placeCursor();
      },
      // The picture's box on the page in CSS pixels, and the device pixels per CSS pixel.
      place(newCssWidth, newCssHeight, newRatio) {
        element.style.width = newCssWidth + 'px';
        element.style.height = newCssHeight + 'px';
        if (newCssWidth === cssWidth && newCssHeight === cssHeight && newRatio === ratio) return;
        cssWidth = newCssWidth;
        cssHeight = newCssHeight;
        ratio = newRatio;
        whole = true;
        placeCursor();
        askFrame();
      },
      // Draws the whole canvas again (at once, for the tests that compare it).
      redraw() {
        whole = true;
        paint();
      },
      // The screen as last shown, without the cursor.
      screen() {
        return screen ? { width, height, rgba: screen } : null;
      },
      // Display frames that drew something, for the tests and the cost's figures.
      frames: () => frames,
    };
  }

  return { create };
})();
