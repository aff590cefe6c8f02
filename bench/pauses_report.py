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


def change(by_build, field):
    """The median over the rounds of pauses / held - 1 for one field, with its range, as percentages."""
    ratios = []
    for round_, run in by_build.get("pauses", {}).items():
        other = by_build.get("held", {}).get(round_)
        if ok(run) and other is not None and ok(other) and float(other[field]) > 0:
            ratios.append(float(run[field]) / float(other[field]) - 1)
    if not ratios:
        return "-"
    return "%+.1f%% [%+.1f to %+.1f]" % (100 * statistics.median(ratios), 100 * min(ratios), 100 * max(ratios))


def ok(run):
    return run.get("status") != "failed"


def build_table(configs, machine):
    header = ["configuration", "render threads", "build", "ms per frame (wall)", "change", "frame's own ms", "change",
              "CPU ms per frame", "runs", "load"]
    body = []
    for (label, threads), by_build in configs.items():
        for build, name in BUILDS:
            runs = list(by_build.get(build, {}).values())
            good = [r for r in runs if ok(r)]
            failed = len(runs) - len(good)
            loads = [float(r["load"]) for r in runs]
            first = build == BUILDS[0][0]
            body.append([
                label, str(threads), name,
                spread([float(r["wall_per_frame_ms"]) for r in good]),
                change(by_build, "wall_per_frame_ms") if first else "",
                spread([float(r["median_ms"]) for r in good]),
                change(by_build, "median_ms") if first else "",
                ms(statistics.median([float(r["cpu_per_frame_ms"]) for r in good])) if good else "-",
                "%d%s" % (len(good), " (%d failed)" % failed if failed else ""),
                "%.1f-%.1f" % (min(loads), max(loads)) if loads else "-",
            ])
    notes = [
        "Machine: %s, %s cores; GL renderer: %s; %s threads for llvmpipe and the host's workers."
        % (machine.get("cpu", "?"), machine.get("cores", "?"), machine.get("gl_renderer", "?"),
           machine.get("threads", "?")),
        "Run %s at commit %s, %s rounds; load average before %s, after %s."
        % (machine.get("date", "?"), machine.get("commit", "?"), machine.get("rounds", "?"),
           machine.get("load_before", "?"), machine.get("load_after", "?")),
        "Each run is a fresh process; every render thread renders a cold frame, then its timed frames, all threads "
        "at once. 'ms per frame (wall)': the timed stretch's wall time over its frames; 'frame's own ms': the "
        "median of the timed frames' pre-render and render commands (waits for other threads included); both as "
        "the median over the rounds [min-max]. 'change': the first build's time over the second's in the same "
        "round, minus one, median over the rounds [min to max]. 'CPU': the process's CPU time over the timed "
        "stretch per frame. 'load': the 1-minute load average before each run.",
    ]
    return header, body, notes


def main():
    args = command_line()
    configs = runs_by_config(read_tsv(args.results))
    header, body, notes = build_table(configs, read_machine(args.machine))
    write_tables(args.out, header, body, notes)

if __name__ == "__main__":
    main()
