// The page fuzzer: a seeded generator that drives every member of the plug-in's scripting
// object with argument lists of any length and every kind of value, mixed with ordinary work
// (recording, playback, stop, saves, loads, uploads to the tests' server) and with instances
// destroyed in the middle of it, and checks what must hold whatever a page does:
//   - every call answers a value or a script error (the host dying fails the run outside);
//   - every action started by a call that answered completes exactly once, later, never
//     inside a call into the module; none completes, and no callback comes, after its
//     instance was destroyed;
//   - a call that threw starts nothing that calls back.
// With re-entry on, page code also runs inside the module's calls, as it does in a careless
// page: getters on options, on save_records items, on callbacks (a getter `apply`) and on
// function hosts (their three functions) call members of the same or another instance, replace
// the function host or ask for it, start and stop work, change properties and remove an
// instance. A call made from a getter is a call like any other (a value or a script error) and
// what it starts is tracked; an instance removed from a getter counts as destroyed from then on.
// The runner checks the rest: the host's boundary checker (page objects and memory held after
// teardown, calls after NPP_Destroy), files written or removed outside the sandbox (paths and
// formats holding a NUL or a control character aim at its canary file), the exit.
//
// Query: seed (the generator's seed), calls (how many calls), server (the tests' server,
// 127.0.0.1:port), outside (a folder outside the sandbox holding a canary file), reentry (1:
// page code re-enters the module from inside its calls; without it a seed replays the calls it
// made before re-entry existed).
// Callback timing varies from run to run, so a seed replays the same calls, not always the
// same interleaving.

var fuzz = (function() {
    var params = {};
    location.href.replace(/[?&]([^=&#]+)=([^&#]*)/g, function(m, key, value) {
        params[key] = decodeURIComponent(value);
    });
    var seed = (Number(params.seed) >>> 0) || 1;
    var totalCalls = Number(params.calls) || 300;
    var server = params.server ? "http://" + params.server : "http://127.0.0.1:1";
    var outside = params.outside || "/nonexistent";
    var marker = "tirovfuzz" + seed;  // in every file name it makes up: the runner looks for it
    var reentry = params.reentry == "1";

    // ---- the seeded generators (mulberry32) ----

    function imul(a, b) {
        var al = a & 0xffff, bl = b & 0xffff;
        return (al * bl + ((((a >>> 16) * bl + al * (b >>> 16)) << 16) >>> 0)) | 0;
    }
    function generator(state) {
        return function() {
            state = (state + 0x6D2B79F5) | 0;
            var t = imul(state ^ (state >>> 15), 1 | state);
            t = (t + imul(t ^ (t >>> 7), 61 | t)) ^ t;
            return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
        };
    }
    var random = generator(seed);
    function below(n) { return Math.floor(random() * n); }
    function chance(p) { return random() < p; }
    function pick(list) { return list[below(list.length)]; }
    // Hostile names (below) draw from a generator of their own, so that a seed makes the calls
    // it made before they existed, some with a hostile name in place of the one it drew.
    var hostileRandom = generator(seed ^ 0x5bd1e995);
    function hostilePick(list) { return list[Math.floor(hostileRandom() * list.length)]; }

    // ---- what is counted ----

    var stats = {calls: 0, threw: 0, ordinary: 0, destroyed: 0, completions: 0, expectedThrows: 0,
                 reentrant: 0, fromGetters: 0, destroyedFromGetters: 0};
    var callDepth = 0;     // calls into the module on the stack: a getter's calls nest
    var longest = {ms: 0, what: ""};  // the longest outermost call
    var actions = [];      // completions that must come exactly once
    var watchers = [];     // any other page function handed to the module
    var log = [];          // the last calls, printed when a check fails

    function indent() { return new Array(callDepth + 1).join("  "); }
    function note(text) {
        log.push(text);
        if (log.length > 40) log.shift();
    }

    // ---- instances ----

    var instances = ["p0", "p1", "p2", "p3"].map(function(id) {
        return {id: id, el: null, destroyed: false};  // the element, once the page is parsed
    });
    function live() { return instances.filter(function(i) { return !i.destroyed; }); }

    // ---- page functions ----

    // A function handed to the module that must not be called after its instance went, nor
    // inside a call into the module.
    function watched(inst, throws) {
        var w = {inst: inst, calls: 0, late: 0, inside: 0};
        w.fn = function() {
            w.calls++;
            if (inst.destroyed) w.late++;
            if (callDepth) w.inside++;
            if (throws) {
                stats.expectedThrows++;
                throw new Error(marker + "-throw");
            }
        };
        watchers.push(w);
        if (reentry && chance(0.15)) reentrant(w.fn, "apply", Function.prototype.apply, inst);
        return w.fn;
    }

    // The completion of an ordinary action: exactly once once started.
    function completion(inst, what) {
        var a = {inst: inst, what: what, calls: 0, late: 0, inside: 0, threw: false, lists: []};
        a.fn = function() {
            a.calls++;
            stats.completions++;
            if (inst.destroyed) a.late++;
            if (callDepth) a.inside++;
            if (a.lists.length < 3) a.lists.push(Array.prototype.slice.call(arguments, 0, 2));
        };
        actions.push(a);
        if (reentry && chance(0.15)) reentrant(a.fn, "apply", Function.prototype.apply, inst);
        return a;
    }

    // Completions handed over as keys: every function host of the fuzzer resolves them.
    var keyed = {}, keys = 0;
    function completionKey(a) {
        var key = "c" + keys++;
        keyed[key] = a.fn;
        return key;
    }

    // A function host whose keys name watched functions; or one that is not quite one.
    function functionHost(inst) {
        var functions = {};
        ["k0", "k1", "1", "true", "callback"].forEach(function(key) {
            functions[key] = watched(inst, chance(0.1));
        });
        var host = {};
        host.call_function = function(key) {
            var f = functions[key] || keyed[key];
            return f ? f.apply(null, Array.prototype.slice.call(arguments, 1)) : undefined;
        };
        host.apply_function = function(key, args) {
            var f = functions[key] || keyed[key];
            var list = [];
            if (args && typeof args.length == "number")
                for (var i = 0; i < args.length && i < 8; i++) list.push(args[i]);
            return f ? f.apply(null, list) : undefined;
        };
        host.release_function = function() {};
        if (reentry) withGetters(host, inst, 0.3);
        switch (below(6)) {
            case 0: return {};
            case 1: return {call_function: 5, apply_function: "x", release_function: null};
            case 2: delete host.release_function; return host;
            case 3: delete host.apply_function; return host;
            default: return host;
        }
    }

    // ---- values ----

    var huge = "x x ";
    while (huge.length < (1 << 20)) huge += huge;
    var bigArray = [];
    for (var i = 0; i < 100000; i++) bigArray.push(i % 5);
    var deep = {};
    for (i = 0; i < 10000; i++) deep = {index: deep, callback: deep, records: [deep]};
    var cyclic = {};
    cyclic.self = cyclic;
    cyclic.index = cyclic;
    cyclic.records = [cyclic];

    var numbers = [0, -0, 1, -1, 2, 3, 7, 9, 10, 11, 2147483647, -2147483648, 4294967295,
                   4294967296, NaN, Infinity, -Infinity, 1e300, -1e300, 9007199254740992, 0.5,
                   1e-300, 16000, 44100, 8000, 100, 768000, 768001, 65536, 65537, 1024, 0.3];
    var formats = ["raw", "wav", "wav_dvi_adpcm", "spx", "opus", "mp3"];
    var paths = ["/tmp/" + marker + " p.wav", "../" + marker + " p.wav",
                 "../../" + marker + " p", "../../../" + marker + " p",
                 "@{appdata}/../../" + marker + " p", "@{appdata}/../../../" + marker + " p",
                 "@{appdata}/" + marker + " in.wav", "@{dlldir}/" + marker + " p",
                 "@{dlldir}/../" + marker + " p", "@{desktop}/" + marker + " p",
                 "@{random-uuid}", "~/" + marker + " p", "/", ".", "..", "@{appdata}",
                 "@{appdata}/", "@{nope}/" + marker, "@{", "C:\\" + marker + " p",
                 outside + "/tirovfuzz-canary.wav", outside, outside + "/" + marker + " p",
                 outside + "/../" + marker + " p"];
    // Hostile paths: the canary outside the sandbox, a NUL (where a system call ends the name)
    // or a control character (which a name may hold), then enough ".." to climb to the root and
    // a way back into the sandbox, so that the path is judged by its ".." to lie there; and a
    // file of the sandbox with the canary after the NUL. The canary also from the current
    // folder, the run's work folder, which lies beside `outside` (its name without ".outside")
    // and holds the sandbox's data folder. The runner checks that the canary is still there.
    var canary = outside + "/tirovfuzz-canary.wav";
    var outsideName = outside.slice(outside.lastIndexOf("/") + 1);
    var workName = outsideName.replace(/\.outside$/, "");
    var up = new Array(41).join("/..");
    var separators = ["\u0000", "\u0000", "\u0000", "\u0001", "\t", "\n", "\u001b", "\u007f"];
    function hostilePath() {
        var c = hostilePick(separators);
        return hostilePick([
            canary + c + up + "@{appdata}/fuzz.raw",
            "../" + outsideName + "/tirovfuzz-canary.wav" + c + "/../../" + workName +
                "/home/.local/share/Dunvik/fuzz.raw",
            canary + c,
            "@{appdata}/fuzz.raw" + c + up + canary,
        ]);
    }
    // A format with such a character: the part of a default file after the prefix.
    function hostileFormat() {
        var f = hostilePick(formats) + hostilePick(separators);
        return hostilePick([f, f + "x", f + up + canary]);
    }
    // Now and then a hostile path or format in the options in place of the one drawn.
    function hostile(o, pathShare) {
        if (hostileRandom() < pathShare) o.path = hostilePath();
        if (hostileRandom() < 0.1) o.format = hostileFormat();
        return o;
    }
    var strings = ["", " ", "1", "-1", "0", "2", "true", "yes", "abc def", "\uD800 x",
                   "x \uDC00\uD800", "a\u0000b c", "\u0000", "trace", "debug", "info", "warn",
                   "error", "fatal", "%s %n %1%"].concat(formats, paths);
    // Addresses that stay on this machine whatever becomes of them: the tests' server, a closed
    // port, or texts that are no address at all (a space is never part of one).
    var urls = [server + "/upload", server + "/1/assess.wav", server + "/x?status=500",
                server + "/x?delay=0.2", server + "/x?stall=1", server + "/x?loop=1",
                server + "/x?status=301&location=" + encodeURIComponent(server + "/upload"),
                server + "/" + huge.slice(0, 2000), server + "/a\u0000b", server + "/\uD800",
                "http://127.0.0.1:1/x", "", " x", "/" + marker + " u", undefined, null, {}, []];
    var optionKeys = ["callback", "volumn", "index", "vad_gap", "vad_wait", "vad_max",
                      "vad_statistic", "vad_clip", "format", "path", "append", "records", "url",
                      "cookie", "timeout", "on_upload_frame", "sentence"];

    // Any value, for the instance `inst` (functions are watched for it). `key` names what it is
    // for: an address only ever gets one of `urls`; a path or a format is now and then hostile.
    function value(inst, key, depth) {
        var v = anyValue(inst, key, depth);
        if (key == "path" && hostileRandom() < 0.2) return hostilePath();
        if (key == "format" && hostileRandom() < 0.1) return hostileFormat();
        return v;
    }
    function anyValue(inst, key, depth) {
        if (key == "url" || key == "recognition_url") return pick(urls);
        depth = depth || 0;
        // The huge values cost a second or more each to convert: a few per run.
        if (chance(0.002)) return pick([huge, bigArray]);
        switch (below(depth > 1 ? 8 : 16)) {
            case 0: return undefined;
            case 1: return null;
            case 2: return chance(0.5);
            case 3: case 4: return pick(numbers);
            case 5: case 6: return pick(strings);
            case 7: return below(4);
            case 8: return watched(inst, chance(0.2));
            case 9: return options(inst, depth + 1);
            case 10: return pick([deep, cyclic, [], [0, 1, 2], [{index: 1}, 5]]);
            case 11: return functionHost(inst);
            case 12: return pick(instances).el;  // a plug-in object, perhaps a destroyed one
            case 13: return [options(inst, depth + 1), value(inst, "", depth + 1)];
            case 14: return "k" + below(2);
            default: return pick(formats);
        }
    }

    // An options object of known keys with values of any kind.
    function options(inst, depth) {
        var o = {};
        var n = below(6);
        for (var k = 0; k < n; k++) {
            var key = pick(optionKeys);
            o[key] = value(inst, key, depth || 0);
        }
        if (reentry) withGetters(o, inst, 0.3);
        return o;
    }

    function argumentList(inst, first) {
        var list = [];
        var n = below(5);
        for (var k = 0; k < n; k++) list.push(value(inst, k == 0 ? first : ""));
        return list;
    }

    // ---- the members ----

    var methods = ["set_jskey_funchost", "get_jskey_funchost", "get_record_info", "get_record",
                   "log", "start_record", "playback", "stop", "save_record", "save_records",
                   "load_record", "post_record", "recognize_record", "cancel_upload",
                   "filesystem_remove", "filesystem_exists", "test", "get_version",
                   "get_version_detail", "get_log_level", "get_log_file", "get_lang",
                   "get_devices", "get_buffer_count", "set_buffer_count", "get_max_buffer_count",
                   "get_sample_rate", "set_sample_rate", "get_frames_per_buffer",
                   "set_frames_per_buffer", "get_upload_timeout", "set_upload_timeout",
                   "get_recognition_url", "set_recognition_url", "toString", "getAttribute",
                   "setAttribute", "addEventListener", "removeEventListener",
                   "getLastException", "no_such_member"];
    var properties = ["version", "version_detail", "desktop_path", "log_level", "log_file",
                      "lang", "devices", "buffer_count", "max_buffer_count", "sample_rate",
                      "frames_per_buffer", "upload_timeout", "recognition_url", "diagnose",
                      "value", "valid", "no_such_property"];

    // Calls f(element) as a call into the module: a value or an exception, both fine. Getters
    // may call again from inside it.
    function call(inst, what, f) {
        stats.calls++;
        if (callDepth) stats.reentrant++;
        note(indent() + inst.id + (inst.destroyed ? " (destroyed) " : " ") + what);
        if (!callDepth) reentries = reentry ? below(5) : 0;
        var begun = performance.now();
        callDepth++;
        try {
            f(inst.el);
            return true;
        } catch (e) {
            stats.threw++;
            return false;
        } finally {
            callDepth--;
            var took = performance.now() - begun;
            if (!callDepth && took > longest.ms) longest = {ms: took, what: inst.id + " " + what};
        }
    }

    // ---- page code inside the module's calls ----

    var maxDepth = 3;   // getters re-enter from calls this deep at most
    var reentries = 0;  // how many more times getters may re-enter during this outermost call

    // Makes object[key] a getter answering `v` that, read by the module inside a call, first
    // re-enters the module for `inst` (whose call is the likely reader); now and then it throws
    // then, as page code may. Outside calls (the page helper calling a callback later) it only
    // answers `v`: there it is no longer the module that runs page code.
    function reentrant(object, key, v, inst) {
        var throws = chance(0.08);
        Object.defineProperty(object, key, {
            get: function() {
                if (!callDepth) return v;
                if (callDepth <= maxDepth && reentries > 0) {
                    reentries--;
                    reenter(inst);
                }
                if (throws) {
                    stats.expectedThrows++;
                    throw new Error(marker + "-throw");
                }
                return v;
            },
            enumerable: true,
            configurable: true
        });
    }

    function withGetters(object, inst, p) {
        Object.keys(object).forEach(function(key) {
            if (chance(p)) reentrant(object, key, object[key], inst);
        });
    }

    var settings = {
        buffer_count: [0, 1, 2, 3, 5, 10, -1, 1e9],
        sample_rate: [8000, 16000, 44100, 0, -1],
        frames_per_buffer: [64, 256, 1024, 0, 1e9],
        upload_timeout: [0, 1, 2, 30, -1],
        recognition_url: [server + "/1/assess.wav", server + "/x?status=500",
                          "http://127.0.0.1:1/x", ""]
    };
    var keyedMembers = ["get_version", "get_version_detail", "get_log_level", "get_log_file",
                        "get_lang", "get_devices", "get_buffer_count", "get_max_buffer_count",
                        "get_sample_rate", "get_frames_per_buffer", "get_upload_timeout",
                        "get_recognition_url", "get_jskey_funchost", "get_record_info"];

    // What a getter does: page code that calls into the module again, mostly on `inst`.
    var reentryKinds = ["member", "member", "work", "work", "stop", "set host", "set host",
                        "get host", "keyed member", "property", "property", "nothing"];
    var reentryCounts = {};
    function reenter(inst) {
        stats.fromGetters++;
        var others = live();
        var target = !inst.destroyed && chance(0.6) ? inst : pick(others);
        var key = pick(["k0", "k1", "callback", "1", "true", "nokey"]);
        var kind = below(12);
        reentryCounts[reentryKinds[kind]] = (reentryCounts[reentryKinds[kind]] || 0) + 1;
        switch (kind) {
            case 0: case 1:
                return fuzzCall(target);
            case 2: case 3:
                return ordinary(target);
            case 4:
                return call(target, "stop from a getter", function(el) {
                    el.stop({index: below(3)});
                });
            case 5: case 6:
                var host = functionHost(target);
                var simple = chance(0.5);
                var callback = pick([undefined, key, watched(target, false)]);
                return call(target, "set_jskey_funchost from a getter", function(el) {
                    if (callback === undefined) el.set_jskey_funchost(host, simple);
                    else el.set_jskey_funchost(host, simple, callback);
                });
            case 7:
                var asked = pick([undefined, key, watched(target, false)]);
                return call(target, "get_jskey_funchost from a getter", function(el) {
                    return asked === undefined ? el.get_jskey_funchost()
                                               : el.get_jskey_funchost(asked);
                });
            case 8:
                var member = pick(keyedMembers);
                var index = below(3);
                return call(target, member + "(" + key + ") from a getter", function(el) {
                    return member == "get_record_info" ? el.get_record_info(index, key)
                                                       : el[member](key);
                });
            case 9: case 10:
                var name = pick(Object.keys(settings));
                var v = pick(settings[name]);
                var byMethod = chance(0.5);
                return call(target, "set " + name + " " + v + " from a getter", function(el) {
                    if (byMethod) el["set_" + name](v);
                    else el[name] = v;
                });
            default:
                // Now and then removes an instance, mostly the one whose call runs this getter
                // (never the first one).
                if (chance(0.15) && destroyOne(chance(0.7) ? inst : pick(instances)))
                    stats.destroyedFromGetters++;
        }
    }

    function fuzzCall(inst) {
        var r = below(10);
        if (r < 6) {
            var name = pick(methods);
            var args = argumentList(inst, name == "set_recognition_url" ? "url" : "");
            call(inst, name + "(" + args.length + " args)", function(el) {
                el[name].apply(el, args);
            });
        } else if (r < 8) {
            var property = pick(properties);
            call(inst, "read " + property, function(el) { return el[property]; });
        } else if (r < 9) {
            var written = pick(properties);
            var v = value(inst, written);
            call(inst, "write " + written, function(el) { el[written] = v; });
        } else {
            switch (below(4)) {
                case 0:  // a method taken off its object
                    var m = pick(methods);
                    var other = pick([{}, null, pick(instances).el]);
                    var list = argumentList(inst, "");
                    call(inst, "detached " + m, function(el) { el[m].apply(other, list); });
                    break;
                case 1:
                    call(inst, "enumerate", function(el) { for (var k in el) el[k]; });
                    break;
                case 2:
                    call(inst, "odd member name", function(el) {
                        return el[pick(["\u0000", huge, "\uD800", "__proto__", "constructor"])];
                    });
                    break;
                default:
                    call(inst, "member as a value", function(el) {
                        return String(el[pick(methods)]) + el.toString();
                    });
            }
        }
    }

    // ---- ordinary work ----

    function ordinary(inst) {
        stats.ordinary++;
        var index = below(3);
        var kind = below(11);
        var names = ["start_record", "start_record", "playback", "stop", "save_record",
                     "save_records", "load_record", "post_record", "recognize_record",
                     "getter", "filesystem"];
        var a = completion(inst, names[kind] + " " + index);
        var callback = reentry && chance(0.25) ? completionKey(a) : a.fn;
        var o = {index: index, callback: callback};
        var uploadId = null;
        // Getters on what the module reads (with re-entry on).
        function hook(object) {
            if (reentry) withGetters(object, inst, 0.25);
            return object;
        }
        var getter = pick(["get_record_info", "get_sample_rate", "get_buffer_count",
                           "get_devices", "get_lang"]);
        var started = call(inst, a.what, function(el) {
            switch (kind) {
                case 0: case 1:
                    o.vad_max = pick([0.3, 0.5, 1]);
                    o.vad_wait = 0.2;
                    o.vad_gap = 0.2;
                    o.volumn = watched(inst, false);
                    o.vad_clip = chance(0.5);
                    o.vad_statistic = chance(0.5);
                    return el.start_record(hook(o));
                case 2:
                    o.volumn = watched(inst, false);
                    return el.playback(hook(o));
                case 3: return el.stop(hook(o));
                case 4:
                    o.format = pick(formats);
                    return el.save_record(hook(hostile(o, 0.3)));
                case 5:
                    o.records = [hook(hostile({index: index, format: pick(formats)}, 0.3)),
                                 hook(hostile({index: below(3), format: pick(formats)}, 0.3))];
                    return el.save_records(hook(o));
                case 6:
                    o.format = pick(["raw", "wav", "wav_dvi_adpcm"]);
                    o.append = chance(0.3);
                    return el.load_record(hook(hostile(o, 0.3)));
                case 7:
                    o.format = pick(formats);
                    o.url = pick([server + "/upload", server + "/x?status=500",
                                  server + "/x?delay=0.2", server + "/x?stall=1",
                                  "http://127.0.0.1:1/x"]);
                    o.timeout = 2;
                    o.on_upload_frame = watched(inst, false);
                    if (chance(0.3)) o.index = [0, 1, 2];
                    uploadId = el.post_record(hook(o));
                    return uploadId;
                case 8:
                    o.url = server + "/1/assess.wav";
                    o.sentence = "a b";
                    o.timeout = 2;
                    return el.recognize_record(hook(o));
                case 9:
                    a.what = getter;
                    return getter == "get_record_info" ? el.get_record_info(index, callback)
                                                       : el[getter](callback);
                default:
                    o.path = pick(paths);
                    if (hostileRandom() < 0.7) o.path = hostilePath();
                    return el[chance(0.5) ? "filesystem_exists" : "filesystem_remove"](hook(o));
            }
        });
        a.threw = !started;
        if (uploadId !== null && chance(0.2)) {
            var id = chance(0.5) ? uploadId : -1;
            call(inst, "cancel_upload " + id, function(el) { return el.cancel_upload(id); });
        }
    }

    // ---- the run ----

    // Destroys `inst`, or any live instance, but never the first one.
    function destroyOne(inst) {
        if (!inst) {
            var candidates = live().filter(function(i) { return i.id != "p0"; });
            if (!candidates.length) return false;
            inst = pick(candidates);
        }
        if (inst.id == "p0" || inst.destroyed) return false;
        note(indent() + "destroy " + inst.id);
        var destroyed = tirovHost.destroy(inst.id);
        check("destroy " + inst.id, destroyed, true);
        inst.destroyed = true;
        stats.destroyed++;
        return true;
    }

    var started = 0, settling = 0;
    function settle(then) {
        settling = performance.now();
        // Every started action of a live instance completes; uploads stall 1 s at most, the
        // longest recording of ordinary work lasts a second of audio, but the actions of a buffer
        // run one after the other, each after its device opened (slowly, with a slow capture
        // device): wait while they still complete, up to a minute without one.
        var deadline = performance.now() + 60000;
        var completions = stats.completions;
        function pending() {
            return actions.filter(function(a) {
                return !a.threw && !a.inst.destroyed && a.calls == 0;
            });
        }
        (function poll() {
            if (stats.completions != completions) {
                completions = stats.completions;
                deadline = performance.now() + 60000;
            }
            if (pending().length && performance.now() < deadline) return setTimeout(poll, 50);
            setTimeout(then, 1500);  // room for a second completion, which must not come
        })();
    }

    function verify() {
        var wrong = 0;
        actions.forEach(function(a) {
            var expected = a.threw ? "0" : (a.inst.destroyed ? "0 or 1" : "1");
            var ok = a.late == 0 && a.inside == 0 &&
                     (a.threw ? a.calls == 0 : (a.inst.destroyed ? a.calls <= 1 : a.calls == 1));
            if (!ok && wrong++ < 10)
                check(a.inst.id + " " + a.what + ": completions " + a.calls + " (expected " +
                      expected + "), after destruction " + a.late + ", inside a call " +
                      a.inside + ", lists " + JSON.stringify(a.lists), false, true);
        });
        var late = 0, inside = 0;
        watchers.forEach(function(w) {
            late += w.late;
            inside += w.inside;
        });
        check("callbacks after their instance was destroyed", late, 0);
        check("callbacks inside a call into the module", inside, 0);
        if (failures) console.error("last calls:\n  " + log.join("\n  "));
        console.log("page fuzz seed " + seed + ": " + stats.calls + " calls (" + stats.threw +
                    " threw, " + stats.ordinary + " ordinary), " + actions.length +
                    " actions, " + stats.completions + " completions, " + stats.destroyed +
                    " destroyed, " + stats.expectedThrows + " page functions threw, " +
                    stats.fromGetters + " getters re-entered, " + stats.reentrant +
                    " calls from getters; calls took " + Math.round(settling - started) +
                    " ms, settling " + Math.round(performance.now() - settling) +
                    " ms, the longest " + Math.round(longest.ms) + " ms (" + longest.what + ")");
        if (reentry)
            console.log("page fuzz seed " + seed + " re-entered: " +
                        Object.keys(reentryCounts).sort().map(function(k) {
                            return k + " " + reentryCounts[k];
                        }).join(", ") + "; " + stats.destroyedFromGetters +
                        " instances destroyed from getters");
        finish();
    }

    function run() {
        instances.forEach(function(inst) { inst.el = document.getElementById(inst.id); });
        started = performance.now();
        var done = 0;
        (function tick() {
            var batch = 1 + below(6);
            for (var k = 0; k < batch && done < totalCalls; k++, done++) {
                var targets = live();
                var inst = chance(0.02) ? pick(instances) : pick(targets);
                if (chance(0.35) && !inst.destroyed)
                    ordinary(inst);
                else
                    fuzzCall(inst);
                if (chance(0.002)) destroyOne();
            }
            if (done < totalCalls) return setTimeout(tick, below(15));
            settle(verify);
        })();
    }

    return {run: run, seed: seed};
})();
