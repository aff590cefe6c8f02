#!/usr/bin/env python3
"""The table of a bench/pauses run: reads results.tsv and machine.txt, writes table.txt and table.md, and prints
the table.

Per configuration (mode, render threads) and build, over the rounds: the median and spread of each run's wall
time per timed frame (what the host gets through) and of its frames' own median time. The change compares the
two builds round by round (the shipping build's time over the other's in the same round, whose runs were back
to back), so that load drifting from round to round does not pass for a difference."""

import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import command_line, ms, read_machine, read_tsv, write_tables  # noqa: E402

BUILDS = (("pauses", "lock let go (as shipped)"), ("held", "lock held across"))


def runs_by_config(rows):
    """(label, render threads) -> build -> round -> the run's row; configurations in the order they ran."""
    out = {}
    for r in rows:
        key = (r["label"], int(r["render_threads"]))
        out.setdefault(key, {}).setdefault(r["build"], {})[r["round"]] = r
    return out


def spread(values):
    """'median [min-max]' of the values, or '-' for none."""
    if not values:
        return "-"
    return "%s [%s-%s]" % (ms(statistics.median(values)), ms(min(values)), ms(max(values)))


def pairs(by_build):
    """(shipping run, held run) of each round where both ran."""
    out = []
    for round_, run in by_build.get("pauses", {}).items():
        other = by_build.get("held", {}).get(round_)
        if ok(run) and other is not None and ok(other):
            out.append((run, other))
    return out


def change(run_pairs, field):
    """The median over the pairs of shipping / held - 1 for one field, with its range, as percentages."""
    ratios = [float(a[field]) / float(b[field]) - 1 for a, b in run_pairs if float(b[field]) > 0]
    if not ratios:
        return "-"
    return "%+.1f%% [%+.1f to %+.1f]" % (100 * statistics.median(ratios), 100 * min(ratios), 100 * max(ratios))


def ok(run):
    return run.get("status") != "failed"


def load_range(runs):
    loads = [float(r["load"]) for r in runs]
    return "%.1f-%.1f" % (min(loads), max(loads)) if loads else "-"


FIELDS = ("wall_per_frame_ms", "median_ms", "cpu_per_frame_ms")


def build_table(configs, machine):
    header = ["configuration", "render threads", "build", "ms per frame (wall)", "change", "frame's own ms", "change",
              "CPU ms per frame", "change", "runs", "load"]
    body = []
    every_pair, every_run = [], []
    for (label, threads), by_build in configs.items():
        run_pairs = pairs(by_build)
        every_pair += run_pairs
        for build, name in BUILDS:
            runs = list(by_build.get(build, {}).values())
            every_run += runs
            good = [r for r in runs if ok(r)]
            failed = len(runs) - len(good)
            row = [label, str(threads), name]
            for field in FIELDS:
                row.append(spread([float(r[field]) for r in good]))
                row.append(change(run_pairs, field) if build == BUILDS[0][0] else "")
            row += ["%d%s" % (len(good), " (%d failed)" % failed if failed else ""), load_range(runs)]
            body.append(row)
    row = ["every configuration", "", "pairs"]
    for field in FIELDS:
        row += ["", change(every_pair, field)]
    body.append(row + [str(len(every_pair)), load_range(every_run)])
    notes = [
        "Machine: %s, %s cores; GL renderer: %s; %s threads for llvmpipe and the host's workers."
        % (machine.get("cpu", "?"), machine.get("cores", "?"), machine.get("gl_renderer", "?"),
           machine.get("threads", "?")),
        "Run %s at commit %s, %s rounds; load average before %s, after %s."
        % (machine.get("date", "?"), machine.get("commit", "?"), machine.get("rounds", "?"),
           machine.get("load_before", "?"), machine.get("load_after", "?")),
        "Each run is a fresh process; every render thread renders a cold frame, then its timed frames, all threads "
        "at once. 'ms per frame (wall)': the timed stretch's wall time over its frames; 'frame's own ms': the "
        "median of the timed frames' pre-render and render commands (waits for other threads included); 'CPU': "
        "the process's CPU time over the timed stretch per frame; each as the median over the rounds [min-max]. "
        "'change': the first build's figure over the second's in the same round, minus one, median over the "
        "rounds [min to max]; the last line takes every configuration's pairs together. 'load': the 1-minute "
        "load average before each run.",
    ]
    return header, body, notes


def main():
    args = command_line()
    configs = runs_by_config(read_tsv(args.results))
    header, body, notes = build_table(configs, read_machine(args.machine))
    write_tables(args.out, header, body, notes)

if __name__ == "__main__":
    main()
