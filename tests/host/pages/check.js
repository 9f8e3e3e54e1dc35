// The page tests' checks: each failure is printed, and finish() closes the page with 0 when all
// passed, 10 otherwise.
var failures = 0;

function same(a, b) {
    return a === b || (a !== a && b !== b);  // NaN equals NaN here
}

function check(name, actual, expected) {
    if (same(actual, expected)) return;
    failures++;
    console.error("FAIL " + name + ": got " + String(actual) + ", expected " + String(expected));
}

function checkThrows(name, f, message) {
    try {
        f();
    } catch (e) {
        check(name + " (message)", e.message, message);
        return;
    }
    check(name + " (throws)", false, true);
}

// Wall-clock bounds say something about the code only where it runs at its own speed, not in a
// ThreadSanitizer build, which makes every memory access several times slower. A page that
// measures is told in its address whether its bounds are checked: "timing_bounds=1" or "0", put
// there by tirov_add_page_test for "@TIMING_BOUNDS@".
function timingBoundsHold() {
    var m = /[?&]timing_bounds=([01])(&|#|$)/.exec(location.href);
    check("the address says whether time bounds are checked", m !== null, true);
    return !m || m[1] == "1";
}

// Checks that a measured time is below its bound where time bounds are checked; elsewhere says
// that it did not.
function checkWithin(name, took, bound) {
    if (timingBoundsHold()) {
        check(name, took < bound, true);
    } else {
        console.log("time bound not checked in this build: " + name);
    }
}

function finish() {
    console.log(failures ? failures + " check(s) failed" : "all checks passed");
    window.close(failures ? 10 : 0);
}
