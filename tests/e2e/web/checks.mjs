// Counted checks for the page's end-to-end scripts: each check prints one line, and the script
// ends by saying how many failed.
import { execFileSync } from 'node:child_process';

let failed = 0;

export function ok(name) {
  console.log(`ok: ${name}`);
}

export function fail(name, why) {
  console.log(`FAIL: ${name}: ${why}`);
  failed += 1;
}

export function failures() {
  return failed;
}

export function check(name, good, why) {
  if (good) ok(name);
  else fail(name, why);
}

// A picture file (PNG, PPM) as 8-bit RGB, through ImageMagick.
export function readRgb(path) {
  const size = execFileSync('identify', ['-format', '%w %h', path]).toString().split(' ');
  const data = execFileSync('convert', [path, '-depth', '8', 'rgb:-'], { maxBuffer: 64 << 20 });
  return { width: Number(size[0]), height: Number(size[1]), data };
}
