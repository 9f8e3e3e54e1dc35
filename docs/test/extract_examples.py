#!/usr/bin/env python3
"""Makes a page that runs the examples of a Markdown reference against the plug-in.

    extract_examples.py REFERENCE.md SERVER_URL > examples.html

The one ```html page block is the page's body, as written: it embeds the plug-in, and its
"onload" function sets the global `plugin` to the plug-in's scripting object (within 10 s, else
the page fails). Then every ```js block becomes one example, run in document order as global
code of one page session (so a block sees what earlier blocks defined). A ```text block that
follows an example directly is what the example prints on the console, one line each, "..."
matching any text; a ```text webkit block after that one (prose between them allowed) is what
it prints in WebKit instead, where that differs (the page takes it in any browser but the
project's, which has its test hooks). The page waits for that many lines (at most 30 s), then a
short while more, and compares. An example without one must print nothing. Each example starts
as the page's own code would, not from inside nested timers (which browsers slow down): from a
message event where the browser has window.postMessage. The address http://127.0.0.1:8080 in
examples and their output stands for SERVER_URL. The page closes with 0 when every example ran
as shown, 10 otherwise.
"""
import json
import re
import sys

DOC_SERVER = "http://127.0.0.1:8080"


def blocks_of(text):
    """(kind, body, line, start, end) for every fenced block; kind is the info string."""
    blocks = []
    for match in re.finditer(r"^```([\w ]*)\n(.*?)^```\n", text, re.M | re.S):
        line = text.count("\n", 0, match.start()) + 1
        blocks.append((match.group(1), match.group(2), line, match.start(), match.end()))
    return blocks


def page_body(text):
    """The body of the one ```html page block."""
    found = [body for kind, body, _, _, _ in blocks_of(text) if kind == "html page"]
    if len(found) != 1:
        sys.exit("%d html page blocks, not one" % len(found))
    return found[0]


def lines_of(body):
    return body.rstrip("\n").split("\n")


def examples(text):
    """(line, code, expected lines or [], WebKit's expected lines or None) for every js block,
    in order."""
    blocks = blocks_of(text)
    found = []
    for i, (kind, body, line, start, end) in enumerate(blocks):
        if kind != "js":
            continue
        expected, webkit = [], None
        if i + 1 < len(blocks):
            next_kind, next_body, _, next_start, _ = blocks[i + 1]
            if next_kind == "text" and text[end:next_start].strip() == "":
                expected = lines_of(next_body)
                if i + 2 < len(blocks) and blocks[i + 2][0] == "text webkit":
                    webkit = lines_of(blocks[i + 2][1])
        found.append((line, body, expected, webkit))
    return found


HARNESS = r"""
var plugin = null;
var printed = [];
var failures = 0;
(function () {
    var log = console.log;
    console.log = function (text) {
        printed.push(String(text));
        log.call(console, text);
    };
})();

function line_matches(pattern, line) {
    var parts = pattern.split("...");
    for (var i = 0; i < parts.length; i++)
        parts[i] = parts[i].replace(/[.*+?^${}()|[\]\\\/]/g, "\\$&");
    return new RegExp("^" + parts.join("[\\s\\S]*") + "$").test(line);
}

function report(example, text) {
    failures++;
    console.error("FAIL example at line " + example.line + ": " + text);
}

function compare(example) {
    var got = printed, want = example.expect;
    if (got.length !== want.length) {
        report(example, "printed " + got.length + " line(s), expected " + want.length + ":\n" +
               got.join("\n"));
        return;
    }
    for (var i = 0; i < want.length; i++)
        if (!line_matches(want[i], got[i]))
            report(example, "line " + (i + 1) + " is\n  " + got[i] + "\nnot\n  " + want[i]);
}

// The project's browser has its test hooks; any other browser here is WebKit.
var webkit = !window.tirovHost;

// Runs f as the page's own code runs: from a message event, outside any timer, where the browser
// has postMessage (WebKit slows down a 0 ms timer set five timers deep); the project's browser
// has none, and no such slowdown.
var fresh_queue = [];
function fresh(f) {
    if (!window.postMessage) return setTimeout(f, 0);
    fresh_queue.push(f);
    window.postMessage("run example", "*");
}
if (window.addEventListener)
    window.addEventListener("message", function (e) {
        if (e.data === "run example" && fresh_queue.length) fresh_queue.shift()();
    });

function run_example(index) {
    if (index >= examples.length) {
        console.error(failures ? failures + " example(s) failed" :
                      "all " + examples.length + " examples ran as shown");
        window.close(failures ? 10 : 0);
        return;
    }
    var example = examples[index];
    if (webkit && example.expect_webkit) example.expect = example.expect_webkit;
    console.error("-- example at line " + example.line);
    printed = [];
    try {
        (0, eval)(example.code);
    } catch (e) {
        report(example, "threw " + e);
    }
    var waited = 0;
    var poll = setInterval(function () {
        waited += 20;
        if (printed.length < example.expect.length && waited < 30000) return;
        clearInterval(poll);
        setTimeout(function () {  // lines printed after the expected ones count too
            compare(example);
            fresh(function () { run_example(index + 1); });
        }, 300);
    }, 20);
}

// The embedding example's "onload" function sets `plugin`.
(function () {
    var waited = 0;
    var poll = setInterval(function () {
        waited += 20;
        if (!plugin && waited < 10000) return;
        clearInterval(poll);
        if (plugin) {
            fresh(function () { run_example(0); });
            return;
        }
        console.error("FAIL the embedding example: its onload function did not set plugin " +
                      "within 10 s");
        window.close(10);
    }, 20);
})();
"""


def main():
    reference, server = sys.argv[1], sys.argv[2]
    with open(reference, encoding="utf-8") as f:
        text = f.read()
    def here(lines):
        return None if lines is None else [e.replace(DOC_SERVER, server) for e in lines]

    found = [{"line": line, "code": code.replace(DOC_SERVER, server), "expect": here(expected),
              "expect_webkit": here(webkit)}
             for line, code, expected, webkit in examples(text)]
    if not found:
        sys.exit("no js examples in " + reference)
    # "</" would end the script element early.
    data = json.dumps(found, indent=1).replace("</", "<\\/")
    sys.stdout.write(
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Examples of " + reference.split("/")[-1] + "</title>\n"
        "<script>\nvar examples = " + data + ";\n" + HARNESS + "</script>\n</head>\n<body>\n" +
        page_body(text) + "</body>\n</html>\n")


if __name__ == "__main__":
    main()
