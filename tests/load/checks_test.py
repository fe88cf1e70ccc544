"""The checks of the load soak against small databases whose faults are known: a check that
let a lost update or a missing report pass would make every soak look sound."""

import os
import sqlite3
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak  # noqa: E402

TASK = ("15011500", "{T1}")


def fixture(folder):
    db = sqlite3.connect(os.path.join(folder, "corvane.db"))
    db.executescript("""
        CREATE TABLE [Task] ([Object Class ID] INTEGER, [Task ID] TEXT, [Description] TEXT,
                             [Notify Level Event Log] INTEGER, [Additional Parameters] TEXT);
        CREATE TABLE [Task Schedule] ([Task Schedule ID] TEXT, [Common Name] TEXT);
        CREATE TABLE [Call Detail Record] ([Row ID] INTEGER, [Business] INTEGER, [Contact Description] TEXT);
        CREATE TABLE [Task Run] ([Object Class ID] INTEGER, [Task ID] TEXT, [Person ID] TEXT,
                                 [Task Schedule ID] TEXT, [Due] TEXT, [Started] TEXT, [Ended] TEXT,
                                 [Outcome] TEXT, [File Name] TEXT, [Error Text] TEXT);
    """)
    return db


class WriteChecks(unittest.TestCase):
    # (what, writes as (send, ack, value), stored value, whether it counts as lost)
    CASES = [
        ("the one write is stored", [(1, 2, "a")], "a", False),
        ("the later of two writes in turn is stored", [(1, 2, "a"), (3, 4, "b")], "b", False),
        ("the earlier of two writes in turn is stored", [(1, 2, "a"), (3, 4, "b")], "a", True),
        ("either of two overlapping writes may win", [(1, 4, "a"), (2, 3, "b")], "a", False),
        ("a value nobody wrote", [(1, 2, "a")], "z", True),
    ]

    def test_each_kind_of_value_is_compared_with_the_last_acknowledged(self):
        for what, writes, stored, lost in self.CASES:
            for kind in ("Business", "Contact Description", "Task", "Task Schedule", "Settings"):
                with self.subTest(what=what, kind=kind), tempfile.TemporaryDirectory() as folder:
                    db = fixture(folder)
                    record = soak.Record()
                    settings = f"[Export Options]\r\n\n\r\n\tComment={stored}\r\n\tFormat Type=31\r\n"
                    db.execute("INSERT INTO [Task] VALUES (15011500, '{T1}', ?, 0, ?)", (stored, settings))
                    db.execute("INSERT INTO [Task Schedule] VALUES ('{S1}', ?)", (stored,))
                    db.execute("INSERT INTO [Call Detail Record] VALUES (7, ?, ?)", (stored, stored))
                    thing = {"Business": ("Business", "Call Detail Record", 7),
                             "Contact Description": ("Contact Description", "Call Detail Record", 7),
                             "Task": ("Task", "Description", TASK),
                             "Task Schedule": ("Task Schedule", "Common Name", "{S1}"),
                             "Settings": ("Settings", "Comment", TASK)}[kind]
                    for send, ack, value in writes:
                        record.wrote(thing, send, ack, value, 0)
                    self.assertEqual(bool(soak.check_writes(db, record)), lost)

    def test_a_settings_key_is_read_from_its_own_line(self):
        text = "[Date]\r\n\n\r\n\tDays Of Week=0101010\r\n\tDate Description=Days Of Week=1111111\r\n"
        self.assertEqual(soak.settings_value(text, "Days Of Week"), "0101010")
        self.assertIsNone(soak.settings_value(text, "Comment"))


class RunChecks(unittest.TestCase):
    def test_every_acknowledged_run_needs_an_ended_run_with_its_file_or_a_failure_text(self):
        now = time.time()
        # (what, the run record or None, the file written, whether it is a problem)
        cases = [
            ("succeeded with its file", ("Succeeded", "r.pdf", None, True), True, False),
            ("succeeded, file missing", ("Succeeded", "r.pdf", None, True), False, True),
            ("failed with a text", ("Failed", None, "The template is missing.", True), False, False),
            ("failed without a text", ("Failed", None, None, True), False, True),
            ("still queued", ("Queued", None, None, False), False, True),
            ("no run at all", None, False, True),
        ]
        for what, run, file_written, problem in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                db = fixture(folder)
                if run:
                    outcome, file_name, error_text, ended = run
                    db.execute("INSERT INTO [Task Run] VALUES (15011500, '{T1}', '{P1}', NULL, ?, ?, ?, ?, ?, ?)",
                               (soak.local(now), soak.local(now) if ended else None, soak.local(now + 1) if ended else None,
                                outcome, file_name, error_text))
                if file_written:
                    archive = Path(folder) / "WebRpts" / "{O1}" / "{P1}" / "Current"
                    archive.mkdir(parents=True)
                    (archive / "r.pdf").write_bytes(b"%PDF")
                record = soak.Record()
                record.runs.append((TASK, "{P1}", "{O1}", now, now + 0.5))
                problems, _ = soak.check_runs(db, record, folder)
                self.assertEqual(bool(problems), problem, problems)

    def test_a_run_that_started_before_the_request_does_not_cover_it(self):
        with tempfile.TemporaryDirectory() as folder:
            db = fixture(folder)
            now = time.time()
            db.execute("INSERT INTO [Task Run] VALUES (15011500, '{T1}', '{P1}', NULL, ?, ?, ?, 'Failed', NULL, 'x')",
                       (soak.local(now - 60), soak.local(now - 60), soak.local(now - 59)))
            record = soak.Record()
            record.runs.append((TASK, "{P1}", "{O1}", now, now + 0.5))
            problems, _ = soak.check_runs(db, record, folder)
            self.assertTrue(problems)


if __name__ == "__main__":
    unittest.main()
