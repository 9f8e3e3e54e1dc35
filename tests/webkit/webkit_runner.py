#!/usr/bin/python3
"""Runs one page in QtWebKit with a plug-in module, as tirov_host runs one.

The runner starts its own Xvfb and, under it, a browser process: a QWebView with plug-ins and
JavaScript on, which finds the adapter (the plug-in WebKit loads) through QTWEBKIT_PLUGIN_PATH,
the adapter's folder, and the module through TIROV_WEBKIT_MODULE. The page is loaded from PAGE's
file:// address, or from --url: PAGE's address with a query of its own, or an http:// address
that serves the page (a page of an http origin). Its console messages are printed as they come;
"page error: ..." names an uncaught error.

The page ends the run with window.close(code), as under tirov_host: the browser takes the page
down (its instances are destroyed, WebKit shuts the plug-in down) and exits with that code.

Exit status: the page's code; 1 when the adapter reported a breach ("tirov_webkit_adapter:
breach: ...") or, with --exit-on-page-error, the page threw an uncaught error; 4 when the page
did not close within the time limit (then the page is taken down as after a close); 5 when the
browser did not end within the teardown allowance after that (it is killed); 128 + N when signal
N ended the browser (a crash: it leaves its core in the runner's folder, as far as the core
pattern and the hard limit allow, and the runner prints a backtrace of each of its threads from
it, tests/support/core_backtrace.py); 2 on a usage or set-up error.
"""

import argparse
import ctypes
import os
import resource
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import core_backtrace  # noqa: E402  (tests/support)

TEARDOWN_SECONDS = 20  # after the time limit, for the page to go and the plug-in to shut down
BREACH = "tirov_webkit_adapter: breach:"


def say(text):
    print("webkit runner: " + text, flush=True)


def parse(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--time-limit", type=float, default=0, metavar="SECONDS",
                        help="end the run after this long when the page has not closed (exit "
                             "status 4); 0, the default: no limit")
    parser.add_argument("--exit-on-page-error", action="store_true",
                        help="end the run at the first uncaught page error (exit status 1)")
    parser.add_argument("--url", default="",
                        help="the address the browser loads: PAGE's file:// address with a query "
                             "of its own, or an http://... address that serves the page (a page "
                             "of an http origin needs it); by default PAGE's file:// address")
    parser.add_argument("--adapter", required=True,
                        help="the adapter WebKit loads as its plug-in "
                             "(tirov_webkit_adapter.so of a build)")
    parser.add_argument("--preload", action="append", default=[], metavar="LIB",
                        help="a library for the browser's LD_PRELOAD, in the order given; a "
                             "sanitized module needs its runtime there (tests/webkit/CMakeLists.txt "
                             "gives them)")
    parser.add_argument("--module", required=True,
                        help="the plug-in module the adapter loads (libtirov.so, with its "
                             "tirov.conf and lang.conf beside it)")
    parser.add_argument("--browser", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("page", metavar="PAGE", help="the page's HTML file")
    args = parser.parse_args(argv)
    if not args.url:
        args.url = "file://" + os.path.abspath(args.page)
    return args


def die_with_parent():
    """In a child: ends it when the runner ends, however the runner ends."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def browser_child():
    """In the browser's process: dies with the runner, and leaves a core when a signal ends it
    (as far as the hard limit allows)."""
    die_with_parent()
    _, hard = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


class Xvfb:
    """An X server of the run's own, on a display number it chooses itself."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
             "1024x768x24"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            self.process.wait()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode()
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def supervise(args, argv):
    """Runs the browser under Xvfb, prints its output and judges the run."""
    adapter = os.path.abspath(args.adapter)
    module = os.path.abspath(args.module)
    for path in [adapter, module] + args.preload:
        if not os.path.exists(path):
            say("no such file: " + path)
            return 2
    with Xvfb() as x:
        env = dict(os.environ)
        env.update(DISPLAY=x.display, QT_QPA_PLATFORM="xcb",
                   QTWEBKIT_PLUGIN_PATH=os.path.dirname(adapter), TIROV_WEBKIT_MODULE=module)
        if args.preload:
            env["LD_PRELOAD"] = ":".join(args.preload)
        if any(os.path.basename(p).startswith("libasan") for p in args.preload):
            # The sanitizer's runtime comes after the preload that lets WebKit load a sanitized
            # plug-in (it must precede the runtime's dlopen). The browser's own memory (Python,
            # Qt, WebKit) is no concern of the run: no leak check at its exit. A crash leaves its
            # core (the runtime turns core dumps off by default).
            options = [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0", "detect_leaks=0",
                       "disable_coredump=0"]
            env["ASAN_OPTIONS"] = ":".join(filter(None, options))
        started = time.time()
        browser = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--browser"] + argv,
                                   env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, preexec_fn=browser_child)
        breaches = []

        def relay():
            for raw in browser.stdout:
                line = raw.decode("utf-8", "replace")
                sys.stdout.write(line)
                sys.stdout.flush()
                if BREACH in line:
                    breaches.append(line)

        relay_thread = threading.Thread(target=relay)
        relay_thread.start()
        try:
            limit = args.time_limit + TEARDOWN_SECONDS if args.time_limit > 0 else None
            code = browser.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            say("the browser did not end within %g s of its time limit: killed" % TEARDOWN_SECONDS)
            browser.kill()
            browser.wait()
            code = 5
        finally:
            relay_thread.join()
    if code < 0:
        say("the browser was ended by signal %d" % -code)
        # Its core lies in the folder it ran in, this one, unless the core pattern says
        # otherwise.
        if not core_backtrace.show([os.getcwd()], since=started - 1, pid=browser.pid):
            say("no core of the browser in %s (ulimit -c, /proc/sys/kernel/core_pattern)"
                % os.getcwd())
        return 128 - code
    if breaches and code == 0:
        say("the adapter reported %d breach(es)" % len(breaches))
        return 1
    return code


def browse(args):
    """The browser process: one page in a QWebView until it closes or runs out of time."""
    from PyQt5.QtCore import QObject, QTimer, QUrl, pyqtSlot
    from PyQt5.QtWebKit import QWebSettings
    from PyQt5.QtWebKitWidgets import QWebPage, QWebView
    from PyQt5.QtWidgets import QApplication

    app = QApplication(["webkit_runner"])
    app.setQuitOnLastWindowClosed(False)
    settings = QWebSettings.globalSettings()
    settings.setAttribute(QWebSettings.PluginsEnabled, True)
    settings.setAttribute(QWebSettings.JavascriptEnabled, True)

    state = {"code": None, "first_load": True}

    def end(code):
        if state["code"] is not None:
            return
        state["code"] = code
        # Never inside the page's own call: the page goes from the event loop.
        QTimer.singleShot(0, teardown)

    class Page(QWebPage):
        def javaScriptConsoleMessage(self, message, line, source):
            print(message, flush=True)

        def javaScriptAlert(self, frame, message):
            print("alert: " + message, flush=True)

        @pyqtSlot(result=bool)
        def shouldInterruptJavaScript(self):
            return False

    class Bridge(QObject):
        """What the page's window gets: close(code) and the report of uncaught errors."""

        @pyqtSlot(int)
        def close(self, code):
            end(code)

        @pyqtSlot(str)
        def pageError(self, text):
            print("page error: " + text, flush=True)
            if args.exit_on_page_error:
                say("the page threw an uncaught error (--exit-on-page-error); ending the run")
                end(1)

    view = QWebView()
    page = Page(view)
    view.setPage(page)
    bridge = Bridge()
    frame = page.mainFrame()

    def install_bridge():
        frame.addToJavaScriptWindowObject("tirovWebKitRunner", bridge)
        frame.evaluateJavaScript(
            "window.close = function (code) {"
            "    tirovWebKitRunner.close(code === undefined ? 0 : Number(code));"
            "};"
            "window.addEventListener('error', function (e) {"
            "    tirovWebKitRunner.pageError(e.filename + ':' + e.lineno + ': ' + e.message);"
            "});")

    def loaded(ok):
        if not ok and state["first_load"]:
            say("cannot load " + args.url)
            end(2)
        state["first_load"] = False

    def time_is_up():
        say("time limit: the page did not close within %g s (--time-limit)" % args.time_limit)
        end(4)

    def teardown():
        # The page goes with its window: WebKit destroys its instances.
        view.close()
        view.deleteLater()  # and the page with it
        QTimer.singleShot(500, shut_down)

    def shut_down():
        # WebKit loads a plug-in once, when it lists the plug-ins, and never lets it go while the
        # process lives; the runner does what a browser's exit does: NP_Shutdown, once the page
        # is gone. Its garbage first releases what page script still held of the plug-in.
        QWebSettings.clearMemoryCaches()
        try:
            adapter = ctypes.CDLL(os.path.abspath(args.adapter), mode=os.RTLD_NOLOAD | os.RTLD_NOW)
        except OSError:
            adapter = None  # never loaded: the page had no instance
        if adapter:
            adapter.NP_Shutdown()
        app.quit()

    frame.javaScriptWindowObjectCleared.connect(install_bridge)
    page.loadFinished.connect(loaded)
    if args.time_limit > 0:
        QTimer.singleShot(int(args.time_limit * 1000), time_is_up)
    view.resize(800, 600)
    view.show()
    view.load(QUrl(args.url))
    app.exec_()
    sys.stdout.flush()
    # Qt's and WebKit's own teardown at the interpreter's exit is no part of the run.
    os._exit(state["code"] if state["code"] is not None else 3)


def main(argv):
    try:
        args = parse(argv)
    except SystemExit as e:  # --help (0) or a usage error (2)
        return e.code
    if args.browser:
        return browse(args)
    try:
        return supervise(args, argv)
    except (OSError, RuntimeError) as e:
        say(str(e))
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
