// Counted checks for the page's end-to-end scripts: each check prints one line, and the script
// ends by saying how many failed.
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
