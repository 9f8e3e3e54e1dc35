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

function finish() {
    console.log(failures ? failures + " check(s) failed" : "all checks passed");
    window.close(failures ? 10 : 0);
}
