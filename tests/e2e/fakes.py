"""The fake novel site(s) and the fake service of tests/support as a server
process (the e2e_fakes executable of the test build), for the end-to-end runs.

    fakes = Fakes(session)            # started; fakes.site / fakes.service are bases
    fakes.add_book("7", "雨夜", "甲", chapters=3)
    fakes.write_rules(session.data_db())
    session.write_settings(fakes.settings())

The executable is LUMVEL_FAKES when set, else
LUMVEL_BUILD_DIR/tests/support/e2e_fakes."""
import json
import os
import shutil
import subprocess


def fakes_program():
    path = os.environ.get("LUMVEL_FAKES") or os.path.join(
        os.environ["LUMVEL_BUILD_DIR"], "tests", "support", "e2e_fakes")
    if not os.access(path, os.X_OK):
        raise RuntimeError("no e2e_fakes at %s (build the e2e_fakes target)" % path)
    return path


class FakesError(RuntimeError):
    pass


class Fakes:
    """One e2e_fakes process; its commands as methods. `sites` are names, a
    name ending in ":gbk" makes that site write GBK pages."""

    def __init__(self, session=None, sites=()):
        args = [fakes_program()]
        for name in sites:
            args += ["--site", name]
        folder = session.root if session else None
        self._log_path = os.path.join(folder, "fakes.log") if folder else os.devnull
        env = dict(session.env) if session else dict(os.environ)
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
        with open(self._log_path, "wb") as log:
            self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=log, env=env, text=True, encoding="utf-8")
        first = self._read()
        if "sites" not in first:
            self.close()
            raise FakesError("e2e_fakes did not start: %s" % first)
        self.sites = first["sites"]          # [{"source": ..., "base": ...}]
        self.site = self.sites[0]["base"]
        self.source = self.sites[0]["source"]
        self.service = first["service"]
        if session is not None:
            session.processes.append(self.process)  # ended with the session at the latest

    # ---- the exchange ----
    def _read(self):
        line = self.process.stdout.readline()
        if not line:
            raise FakesError("e2e_fakes ended (exit %s); its log: %s"
                             % (self.process.poll(), self.log()))
        return json.loads(line)

    def command(self, cmd, **arguments):
        """Sends one command; its reply (a dict). Raises FakesError when refused."""
        arguments["cmd"] = cmd
        self.process.stdin.write(json.dumps(arguments, ensure_ascii=False) + "\n")
        self.process.stdin.flush()
        reply = self._read()
        if not reply.get("ok"):
            raise FakesError("%s refused: %s" % (cmd, reply.get("error")))
        return reply

    def log(self):
        if self._log_path == os.devnull or not os.path.exists(self._log_path):
            return ""
        with open(self._log_path, errors="replace") as f:
            return f.read()[-4000:]

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
                self.process.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait(10)
        for pipe in (self.process.stdin, self.process.stdout):
            try:
                pipe.close()
            except OSError:
                pass

    # ---- the site ----
    def add_book(self, book_id, title, author, chapters=3, site=0):
        """A book whose chapters have the ids 1001, 1002, ... and the titles 第1章, 第2章, ..."""
        return self.command("add_book", id=book_id, title=title, author=author,
                            chapters=chapters, site=site)

    def add_chapter(self, book_id, chapter_id=None, title=None, site=0):
        """Appends a chapter; the reply holds its "id" and "title"."""
        arguments = {"book": book_id, "site": site}
        if chapter_id is not None:
            arguments["id"] = chapter_id
        if title is not None:
            arguments["title"] = title
        return self.command("add_chapter", **arguments)

    def captcha(self, on=True, site=0):
        return self.command("captcha", on=on, site=site)

    def book_captcha(self, on=True, site=0):
        return self.command("book_captcha", on=on, site=site)

    def chapter_status(self, book_id, first, status=500, site=0):
        """Chapter number `first` (1-based) and every later one answer `status`."""
        return self.command("chapter_status", book=book_id, **{"from": first}, status=status,
                            site=site)

    def hold(self, book_id, chapter_id, site=0):
        """That chapter's request is received, then stalls until release()."""
        return self.command("hold", book=book_id, chapter=chapter_id, site=site)

    def release(self, site=0):
        return self.command("release", site=site)

    def delay(self, ms, site=0):
        return self.command("delay", ms=ms, site=site)

    def clear(self):
        """Every behaviour of every site and of the service back to normal."""
        return self.command("clear")

    def site_requests(self, site=0):
        """[{method, path, query, params}] the site received."""
        return self.command("requests", which="site", site=site)["requests"]

    def rules(self):
        """The rules rows of every site: {column: value}."""
        return self.command("rules")["rules"]

    def write_rules(self, db):
        """Appends the rules rows to the database file `db`. A missing one starts as a copy
        of the shipped database: a file without its data version would be upgraded, and
        its chapters cleared, at every start."""
        os.makedirs(os.path.dirname(db), mode=0o700, exist_ok=True)
        if not os.path.exists(db):
            shutil.copyfile(os.path.join(os.environ["LUMVEL_BUILD_DIR"], "lumvel.db"), db)
        return self.command("write_rules", db=db)

    # ---- the service ----
    def settings(self, sync=True, site=True):
        """The settings file's text pointing the program's bases at the service."""
        return "[service]\nSyncBase=%s\nSiteBase=%s\nUpdateBase=\nReportBase=\n" % (
            self.service if sync else "", self.service if site else "")

    def service_fault(self, path, fault, count=-1):
        """`fault` is a FakeFault name: HttpError, Refuse, Garbage, CutJson, Truncated, Stall, None."""
        return self.command("service_fault", path=path, fault=fault, count=count)

    def service_requests(self):
        """[{method, path, target, body, params}] the service received."""
        return self.command("requests", which="service")["requests"]

    def clear_requests(self):
        return self.command("clear_requests")

    def record(self):
        """The service's record: {"settings", "groups": {key: data}, "books": [...]}."""
        return self.command("record")

    def profile(self, payload):
        return self.command("profile", payload=payload)
