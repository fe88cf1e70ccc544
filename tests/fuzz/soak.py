#!/usr/bin/env python3
"""Runs every fuzz target of a checked build for a while: soak.py <build dir> [seconds each].

Each target fuzzes its seed corpus (tests/fuzz/corpus/<name>, only read) together with its soak
folder in the build tree (<build>/tests/fuzz/soak/<name>/corpus), where the inputs it finds are
kept from one soak to the next. A finding's input goes to <build>/tests/fuzz/soak/<name>/ and its
output to log.txt there. Prints per target the runs, the speed, the coverage and the corpus size,
and any crash, hang, sanitizer report or broken property; exits non-zero when there was one.
FUZZ_JOBS (2) targets run at a time.
"""

import concurrent.futures
import os
import re
import subprocess
import sys
from pathlib import Path

SOURCE = Path(__file__).resolve().parent
# An input that takes longer than this is a hang.
INPUT_TIMEOUT_SECONDS = 25

FINDINGS = [
    (re.compile(r"ERROR: AddressSanitizer: (\S+)"), "AddressSanitizer: {}"),
    (re.compile(r"ERROR: LeakSanitizer"), "memory leak"),
    (re.compile(r"(\S+:\d+:\d+: runtime error: .*)"), "UndefinedBehaviorSanitizer: {}"),
    (re.compile(r"property broken: (.*)"), "property broken: {}"),
    (re.compile(r"ERROR: libFuzzer: timeout"), "hang (an input ran longer than %d s)" % INPUT_TIMEOUT_SECONDS),
    (re.compile(r"ERROR: libFuzzer: out-of-memory"), "out of memory"),
    (re.compile(r"ERROR: libFuzzer: deadly signal"), "crash (deadly signal)"),
    (re.compile(r"ERROR: libFuzzer: (.*)"), "libFuzzer: {}"),
]


def stat(log, name):
    match = re.search(r"stat::%s:\s+(\d+)" % name, log)
    return int(match.group(1)) if match else None


def last_status(log):
    """The figures of libFuzzer's last status line: coverage, features and corpus."""
    figures = {}
    for line in log.splitlines():
        match = re.match(r"#\d+\s+\S+\s+cov: (\d+) ft: (\d+) corp: (\d+)/(\S+)", line)
        if match:
            figures = {"cov": match.group(1), "ft": match.group(2), "corp": match.group(3), "size": match.group(4)}
    return figures


def finding(log):
    for pattern, text in FINDINGS:
        match = pattern.search(log)
        if match:
            return text.format(*match.groups())
    return None


def soak(target, seconds, soak_root):
    name = target.name[len("fuzz_"):]
    folder = soak_root / name
    corpus = folder / "corpus"
    corpus.mkdir(parents=True, exist_ok=True)
    seeds = SOURCE / "corpus" / name
    command = [str(target), "-max_total_time=%d" % seconds, "-timeout=%d" % INPUT_TIMEOUT_SECONDS,
               "-print_final_stats=1", "-artifact_prefix=%s/" % folder, str(corpus), str(seeds)]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    log = result.stdout
    (folder / "log.txt").write_text(log)

    runs = stat(log, "number_of_executed_units")
    speed = stat(log, "average_exec_per_sec")
    figures = last_status(log)
    corpus_files = sum(1 for entry in corpus.iterdir() if entry.is_file())
    problem = finding(log)
    if problem is None and result.returncode != 0:
        problem = "exit status %d" % result.returncode
    artifacts = sorted(str(entry) for entry in folder.iterdir()
                       if entry.is_file() and re.match(r"(crash|timeout|oom|leak|slow-unit)-", entry.name))
    # The lines of one target are printed together, whatever else runs beside it.
    lines = ["== %s: %d s over %s and %s" % (name, seconds, seeds, corpus),
             "   runs %s, %s exec/s, cov %s, ft %s, corpus %s inputs (%s); %d kept in %s" % (
                 runs, speed, figures.get("cov"), figures.get("ft"), figures.get("corp"), figures.get("size"),
                 corpus_files, corpus)]
    if problem:
        lines.append("   FINDING: %s" % problem)
        lines += ["   input: %s" % artifact for artifact in artifacts]
        lines.append("   log: %s" % (folder / "log.txt"))
    print("\n".join(lines), flush=True)
    return {"name": name, "runs": runs, "speed": speed, "cov": figures.get("cov"), "corp": figures.get("corp"),
            "problem": problem}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = Path(sys.argv[1]).resolve()
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else int(os.environ.get("FUZZ_SECONDS", "600"))
    targets = sorted(path for path in (build / "tests" / "fuzz").glob("fuzz_*") if path.is_file() and os.access(path, os.X_OK))
    if not targets:
        sys.exit("No fuzz targets in %s/tests/fuzz: build the target fuzz_targets of a CORVANE_SANITIZE build." % build)
    soak_root = build / "tests" / "fuzz" / "soak"
    # FUZZ_JOBS targets fuzz at a time, each in its own process on one core.
    jobs = max(1, int(os.environ.get("FUZZ_JOBS", "2")))
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(lambda target: soak(target, seconds, soak_root), targets))

    print("\n%-16s %12s %8s %6s %7s  %s" % ("target", "runs", "exec/s", "cov", "corpus", "finding"))
    for r in results:
        print("%-16s %12s %8s %6s %7s  %s" % (r["name"], r["runs"], r["speed"], r["cov"], r["corp"],
                                                r["problem"] or "none"))
    if any(r["problem"] for r in results):
        sys.exit(1)


if __name__ == "__main__":
    main()
