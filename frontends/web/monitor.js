// The picture on the page as the window shows it: every pixel of the virtual PC's screen the same
// weight at any size. The screen is enlarged by the largest whole number that fits and then
// filtered to the final size; done in one step here, by area sampling in a WebGL shader: each
// pixel of the page's canvas takes the screen's pixels in the share of its area that they cover.
// At a whole scale that is pixel for pixel. Without WebGL 2 the screen is shown at the largest
// whole scale alone, smaller but as even. The text cursor blinks over the picture.
'use strict';

var SpheratronMonitor = (function () {
  const VERTEX_SHADER = `#version 300 es
in vec2 corner;
void main() { gl_Position = vec4(corner, 0.0, 1.0); }`;

  // One axis: the footprint [a, b) of the output pixel in screen pixels lies in at most two
  // screen pixels when enlarging; the linear filter between their centres mixes them in the share
  // each covers. When shrinking, the footprint's centre, filtered.
  const FRAGMENT_SHADER = `#version 300 es
precision highp float;
uniform sampler2D screen;
uniform vec2 screenSize;
uniform vec2 outputSize;
out vec4 colour;
float sampleAt(float outputPixel, float outputPixels, float screenPixels) {
  float scale = screenPixels / outputPixels;
  float a = outputPixel * scale;
  float b = a + scale;
  if (scale >= 1.0) return (a + b) * 0.5;
  float edge = floor(b);
  if (edge > a && edge < b) return edge - 0.5 + (b - edge) / scale;
  return floor(a) + 0.5;
}
void main() {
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

  function webglPainter(canvas) {
    // The drawing buffer is kept between pictures, so that a picture redraws only what changed
    // (a run's sweeps change a few pixels; shading the whole canvas costs a software renderer).
    const gl = canvas.getContext('webgl2', { alpha: false, antialias: false, depth: false,
                                            preserveDrawingBuffer: true });
    if (!gl) return null;
    const program = gl.createProgram();
    gl.attachShader(program, compile(gl, gl.VERTEX_SHADER, VERTEX_SHADER));
    gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, FRAGMENT_SHADER));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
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
    return {
      kind: 'webgl',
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
      // The canvas's backing size in device pixels, for a picture of cssWidth x cssHeight.
      place(cssWidth, cssHeight, ratio) {
        canvas.style.width = cssWidth + 'px';
        canvas.style.height = cssHeight + 'px';
        const width = Math.max(1, Math.round(cssWidth * ratio));
        const height = Math.max(1, Math.round(cssHeight * ratio));
        if (canvas.width !== width || canvas.height !== height) {
          canvas.width = width;
          canvas.height = height;
        }
      },
      // Draws the canvas's pixels that the screen's rectangle (x, y, w, h) reaches (none given:
      // all of them).
      draw(changed) {
        if (!textureWidth) return;
        const W = canvas.width;
        const H = canvas.height;
        gl.viewport(0, 0, W, H);
        gl.uniform2f(screenSize, textureWidth, textureHeight);
        gl.uniform2f(outputSize, W, H);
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

  // Without WebGL 2: the screen's own pixels, enlarged by whole numbers by the browser.
  function plainPainter(canvas) {
    const context = canvas.getContext('2d', { alpha: false });
    canvas.style.imageRendering = 'pixelated';
    let image = null;
    return {
      kind: '2d',
      upload(pixels, width, height, x, y, w, h) {
        if (!image || image.width !== width || image.height !== height) {
          canvas.width = width;
          canvas.height = height;
          image = new ImageData(width, height);
          x = 0; y = 0; w = width; h = height;
        }
        image.data.set(pixels);
        context.putImageData(image, 0, 0, x, y, w, h);
      },
      place(cssWidth, cssHeight, ratio) {
        const width = canvas.width;
        const height = canvas.height;
        const across = Math.max(1, Math.floor(cssWidth * ratio / width));
        const down = Math.max(1, Math.floor(cssHeight * ratio / height));
        canvas.style.width = (width * across / ratio) + 'px';
        canvas.style.height = (height * down / ratio) + 'px';
      },
      draw() {},
    };
  }

  // The monitor on a canvas: show(pixels...) for the screen, cursor(mark) for the text cursor.
  // The page's style sheet holds the blink's keyframes (spheratron-blink).
  function create(canvas) {
    let painter = null;
    try {
      painter = webglPainter(canvas);
    } catch (error) {
      console.warn('no WebGL picture:', error.message);
    }
    if (!painter) painter = plainPainter(canvas);

    // The screen as last shown (RGBA), kept for the screen's own file.
    let screen = null;
    let width = 0;
    let height = 0;
    let cssWidth = 0;
    let cssHeight = 0;
    let ratio = 1;

    // The text cursor: a bar over the picture, blinking by the browser's own animation, so that
    // a blink costs the page nothing and the screen itself (what the screenshot key saves)
    // never holds it.
    const cursorBar = document.createElement('div');
    cursorBar.setAttribute('aria-hidden', 'true');
    cursorBar.style.cssText = 'position: absolute; pointer-events: none; display: none;';
    canvas.insertAdjacentElement('afterend', cursorBar);
    let mark = null;  // { x, y, w, h, rgb, halfPeriodMs } in the screen's pixels, or null

    function placeCursor() {
      if (!mark || !width || mark.x + mark.w > width || mark.y + mark.h > height) {
        cursorBar.style.display = 'none';
        return;
      }
      const box = canvas.getBoundingClientRect();
      const sx = box.width / width;
      const sy = box.height / height;
      cursorBar.style.left = (canvas.offsetLeft + mark.x * sx) + 'px';
      cursorBar.style.top = (canvas.offsetTop + mark.y * sy) + 'px';
      cursorBar.style.width = (mark.w * sx) + 'px';
      cursorBar.style.height = (mark.h * sy) + 'px';
      cursorBar.style.background = '#' + mark.rgb.toString(16).padStart(6, '0');
      cursorBar.style.display = 'block';
    }

    function region(x, y, w, h) {
      painter.upload(screen, width, height, x, y, w, h);
    }

    return {
      kind: painter.kind,
      // rgba: the whole screen (width x height), of which (x, y, w, h) changed.
      show(rgba, newWidth, newHeight, x, y, w, h) {
        const resized = newWidth !== width || newHeight !== height || !screen;
        if (resized) {
          width = newWidth;
          height = newHeight;
          screen = new Uint8ClampedArray(width * height * 4);
          x = 0; y = 0; w = width; h = height;
        }
        for (let row = y; row < y + h; row++) {
          const from = (row * width + x) * 4;
          screen.set(rgba.subarray(from, from + w * 4), from);
        }
        region(x, y, w, h);
        if (resized) this.place(cssWidth, cssHeight, ratio);
        painter.draw(resized ? null : { x, y, w, h });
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
      // The picture's size on the page in CSS pixels, and the device pixels per CSS pixel.
      place(newCssWidth, newCssHeight, newRatio) {
        cssWidth = newCssWidth;
        cssHeight = newCssHeight;
        ratio = newRatio;
        if (!screen) return;
        painter.place(cssWidth, cssHeight, ratio);
        painter.draw();
        placeCursor();
      },
      // Draws the whole canvas again.
      redraw() {
        painter.draw();
      },
      // The screen as last shown, without the cursor.
      screen() {
        return screen ? { width, height, rgba: screen } : null;
      },
    };
  }

  return { create };
})();
