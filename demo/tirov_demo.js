// The demo page's script: records one utterance with the plug-in, shows its level on the status
// line, prints the detector's statistics and the trimmed length, plays the recording back,
// saves it in every encoding, uploads it and sends it for recognition, printing every callback
// list as it arrives. Each step starts in the completion callback of the one before.
//
// Its address carries the run's settings (demo/run_demo.sh writes them):
//   out              folder the encodings are saved into (absolute)
//   url              where the recording is uploaded
//   recognition_url  the speech-assessment service
//   input            what the capture device is, for the first line
// The page closes with 0 when every step succeeded, 1 at the first failure.

var demo = {
    api: null,
    index: 0,  // the buffer everything uses
    sentence: "Please record this short sentence now.",
    upload_format: "wav",
    encodings: [
        {format: "raw", file: "recording.raw"},
        {format: "wav", file: "recording.wav"},
        {format: "wav_dvi_adpcm", file: "recording-adpcm.wav"},
        {format: "spx", file: "recording.spx"},
        {format: "opus", file: "recording.opus"},
        {format: "mp3", file: "recording.mp3"}
    ],
    step_limit_ms: 60000,  // a step whose callback never comes ends the run
    watchdog: null,
    level_reports: 0
};

function query(name) {
    var match = new RegExp("[?&]" + name + "=([^&#]*)").exec(location.href);
    return match ? decodeURIComponent(match[1].replace(/\+/g, " ")) : "";
}

function print(text) {
    console.log(text);
}

// A callback list as the plug-in handed it over.
function describe(args) {
    return JSON.stringify(Array.prototype.slice.call(args));
}

function fail(text) {
    clearTimeout(demo.watchdog);
    window.status = "";
    print("FAILED: " + text);
    window.close(1);
}

// Arms the step's time limit; the step's completion callback calls the next step.
function begin_step(title) {
    print("");
    print("== " + title);
    clearTimeout(demo.watchdog);
    demo.watchdog = setTimeout(function () {
        fail(title + ": no answer within " + demo.step_limit_ms / 1000 + " s");
    }, demo.step_limit_ms);
}

// A completion callback: prints its list, goes on with `next` on [true, ...], else fails.
function completion(label, next) {
    return function (ok) {
        print(label + " -> " + describe(arguments));
        if (ok !== true) {
            fail(label + ": " + (arguments.length > 1 ? arguments[1] : "no success"));
            return;
        }
        next.apply(null, arguments);
    };
}

// A level callback: one [level] list per block of samples, drawn as a bar on the status line.
function level_bar(label) {
    return function (level) {
        demo.level_reports++;
        var width = Math.round(level / 4);  // 0 to 25 marks
        var bar = "";
        for (var i = 0; i < 25; i++) bar += i < width ? "#" : ".";
        window.status = label + " [" + bar + "] " + level;
    };
}

// The plug-in's "onload" function: the page receives the scripting object about 250 ms after the
// plug-in has been created.
function demo_start(api) {
    demo.api = api;
    print("Zarq Voice Plugin " + api.version + " on " + location.href.split("?")[0]);
    if (typeof api.start_record !== "function") {
        fail("this page is not trusted by the plug-in's tirov.conf (system.trusted)");
        return;
    }
    print("input: " + (query("input") || "the default input device"));
    // With a callback: the whole list, once the plug-in has listed the devices.
    api.get_devices(function (devices) {
        var input = "none", output = "none";
        for (var i = 0; i < devices.length; i++) {
            if (devices[i].choosed_input) input = devices[i].name;
            if (devices[i].choosed_output) output = devices[i].name;
        }
        print("devices chosen: input " + input + ", output " + output);
        record();
    });
}

function record() {
    begin_step("record: the detector ends the recording after 1 s of silence; speak now");
    demo.level_reports = 0;
    demo.api.start_record({
        index: demo.index,
        vad_gap: 1.0,   // seconds of silence after speech
        vad_wait: 5.0,  // seconds to wait for speech at all
        vad_max: 10.0,  // longest recording
        vad_statistic: true,
        vad_clip: true,  // keep only the speech
        volumn: level_bar("recording"),
        callback: completion("record", show_record_info)
    });
}

function show_record_info() {
    window.status = "";
    var info = demo.api.get_record_info(demo.index);
    var rate = demo.api.sample_rate;
    var captured = demo.level_reports * demo.api.frames_per_buffer / rate;
    print("record info -> " + JSON.stringify(info));
    print("detector statistics: \"" + info.vad_statistics + "\"" +
          "  (seconds: _t| speech starts, |t_ a pause starts, t| speech resumes)");
    print("captured " + demo.level_reports + " blocks (" + captured.toFixed(2) + " s), " +
          "trimmed to the speech: " + info.count + " samples, " + info.time + " s at " +
          info.sample_rate + " Hz");
    play();
}

function play() {
    begin_step("play back");
    demo.api.playback({
        index: demo.index,
        volumn: level_bar("playing"),
        callback: completion("playback", save)
    });
}

function save() {
    window.status = "";
    var out = query("out");
    begin_step("save in every encoding into " + out);
    var records = [];
    for (var i = 0; i < demo.encodings.length; i++)
        records.push({index: demo.index, format: demo.encodings[i].format,
                      path: out + "/" + demo.encodings[i].file});
    demo.api.save_records({records: records, callback: completion("save", show_saved)});
}

function show_saved(ok, items) {
    for (var i = 0; i < items.length; i++) {
        var format = demo.encodings[i].format;
        while (format.length < 14) format += " ";
        print("  " + format + items[i].detail);
    }
    upload();
}

// Starts an upload member with the recording, the address and the progress printer besides
// `options`; then `next` once it completes.
function send(member, options, url, step, next) {
    options.index = demo.index;
    options.url = url;
    options.on_upload_frame = function () { print("progress " + describe(arguments)); };
    options.callback = completion(step, next);
    return demo.api[member](options);
}

function upload() {
    var url = query("url");
    var task = send("post_record", { format: demo.upload_format }, url, "upload", recognize);
    begin_step("upload as \"" + demo.upload_format + "\" to " + url + " (task " + task + ")");
}

function recognize() {
    var url = query("recognition_url");
    var task = send("recognize_record", { sentence: demo.sentence }, url, "recognition", done);
    begin_step("recognition of \"" + demo.sentence + "\" at " + url + " (task " + task + ")");
}

function done() {
    clearTimeout(demo.watchdog);
    print("");
    print("done");
    window.close(0);
}
