// Helpers of the module's page tests (with check.js): waiting on the main loop, the tests'
// server and callback recorders.

// Calls then() once ready() holds, or after `seconds` (then the wait is a failure named `what`).
function waitFor(what, ready, seconds, then) {
    var deadline = performance.now() + seconds * 1000;
    function poll() {
        if (ready()) return then();
        if (performance.now() > deadline) {
            check("waited for " + what, false, true);
            return then();
        }
        setTimeout(poll, 10);
    }
    poll();
}

// How long a page waits for the first level calls of a recording. The test device captures far
// faster than real time: on a loaded machine the level calls outrun the page, and the first ones
// reach it only once the main thread has caught up, which may take half a minute.
var levelsWait = 60;

// Times calls into the module, which run on the main thread: timed(name, f) calls f and keeps
// the longest call; report(when) prints it ("longest main-thread call <when>: N ms") and checks,
// where time bounds hold, that every call answered within a second.
function callTimer() {
    var t = {longest: 0, name: "", calls: 0};
    t.timed = function(name, f) {
        var before = performance.now();
        f();
        var took = performance.now() - before;
        t.calls++;
        if (took > t.longest) {
            t.longest = took;
            t.name = name;
        }
    };
    t.report = function(when) {
        var ms = Math.round(t.longest);
        console.log("longest main-thread call " + when + ": " + ms + " ms (" + t.name + ", " +
                    t.calls + " calls)");
        checkWithin("each call answers within a second (" + t.name + ": " + ms + " ms)",
                    t.longest, 1000);
    };
    return t;
}

// Runs the steps in order: each gets next() to call when it is done.
function steps(list) {
    var i = 0;
    function next() {
        if (i >= list.length) return finish();
        var step = list[i++];
        step(next);
    }
    next();
}

// "http://127.0.0.1:<port>" from the page address's "server" query parameter.
function serverBase() {
    var m = /[?&]server=([^&]*)/.exec(location.href);
    return m ? "http://" + decodeURIComponent(m[1]) : "";
}

// Whether the page runs under WebKit's rules: in WebKit, and in the project's browser when the
// address says "as-webkit" (a run with the host options that play them, tests/webkit).
function webkitRules() {
    return !window.tirovHost || /[?&]as-webkit(&|#|$)/.test(location.href);
}

// Takes an element off the page: WebKit removes it from the document; the project's browser
// has no removeChild, and its test hook plays a browser that destroys the instance as its
// element leaves.
function removeElement(id) {
    if (window.tirovHost) return tirovHost.destroy(id);
    var element = document.getElementById(id);
    element.parentNode.removeChild(element);
    return true;
}

// What a plug-in object the page holds answers when asked for its version: "live" while its
// instance lives; once it is gone, "undefined" where its members read undefined, or
// "<error name>: <message>" where asking throws.
function heldAnswer(object) {
    try {
        return typeof object.version == "string" ? "live" : typeof object.version;
    } catch (e) {
        return e.name + ": " + e.message;
    }
}

// A page function that keeps the argument lists of its calls; calls with the page-side time
// in `times` and whether it ran inside a call into the module (`inCall` set by the page).
var inCall = false;
function recorder(name) {
    var r = function() {
        var args = Array.prototype.slice.call(arguments);
        r.calls.push(args);
        r.times.push(performance.now());
        if (inCall) r.reentered = true;
        if (r.onCall) r.onCall(args);
    };
    r.calls = [];
    r.times = [];
    r.reentered = false;
    r.label = name;
    return r;
}

// Calls a member with inCall set: a callback that runs before it returns is a fault.
function member(plugin, name, options) {
    inCall = true;
    try {
        return plugin[name](options);
    } finally {
        inCall = false;
    }
}

// The byte length of a Base64 text.
function base64Bytes(text) {
    var pad = text.charAt(text.length - 1) == "=" ? (text.charAt(text.length - 2) == "=" ? 2 : 1) : 0;
    return text.length / 4 * 3 - pad;
}

// A function host of page script: keys name functions of `functions`; every call is logged as
// "apply key [args]" or "release key".
function functionHost(functions) {
    var host = {log: [], functions: functions};
    host.call_function = function(key) {
        host.log.push("call " + key);
        return functions[key].apply(null, Array.prototype.slice.call(arguments, 1));
    };
    host.apply_function = function(key, args) {
        host.log.push("apply " + key + " " + JSON.stringify(args));
        if (inCall) host.reentered = true;
        return functions[key].apply(null, args);
    };
    host.release_function = function(key) {
        host.log.push("release " + key);
    };
    host.reentered = false;
    return host;
}

// Makes object[name] a getter that runs `during` on its first read and always answers `value`.
function onFirstRead(object, name, value, during) {
    var ran = false;
    Object.defineProperty(object, name, {configurable: true, enumerable: true, get: function() {
        if (!ran) {
            ran = true;
            during();
        }
        return value;
    }});
}

// Calls plugin[name](options with a callback) and hands the completion's list to then(), or an
// empty list when none came within `seconds` (a failed check).
function completion(plugin, name, options, seconds, then) {
    var done = recorder(name);
    options.callback = done;
    member(plugin, name, options);
    waitFor(name, function() { return done.calls.length > 0; }, seconds, function() {
        then(done.calls[0] || []);
    });
}

// Buffer `index` filled with the samples of buffer `from`, doubled `times` times over (through
// raw files on the desktop); then() once it holds them.
function doubledBuffer(plugin, from, index, times, then) {
    var first = plugin.desktop_path + "/doubled-first.raw";
    var again = plugin.desktop_path + "/doubled.raw";
    var doublings = 0;
    completion(plugin, "save_record", {index: from, format: "raw", path: first}, 60, function(r) {
        check("saved buffer " + from, r[0], true);
        completion(plugin, "load_record", {index: index, path: first}, 60, function(r) {
            check("loaded buffer " + index, r[0], true);
            (function twice() {
                if (doublings++ == times) return then();
                completion(plugin, "save_record", {index: index, format: "raw", path: again}, 60,
                           function(r) {
                    check("saved doubling " + doublings, r[0], true);
                    completion(plugin, "load_record", {index: index, path: again, append: true},
                               60, function(r) {
                        check("doubling " + doublings, r[0], true);
                        twice();
                    });
                });
            })();
        });
    });
}
