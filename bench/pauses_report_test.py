#!/usr/bin/env python3
"""The part of bench/pauses' table that would silently turn its verdict around: which build's time goes over
which, which runs are paired (the same round's, not the same position), and a failed run left out of both."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pauses_report import build_table, runs_by_config  # noqa: E402


def run(build, round_, wall, own=None, cpu=None, threads=2, label="Exponential Medium", load="3.0"):
    return {"build": build, "round": str(round_), "load": load, "label": label, "render_threads": str(threads),
            "wall_per_frame_ms": str(wall), "median_ms": str(own if own is not None else wall),
            "cpu_per_frame_ms": str(cpu if cpu is not None else wall)}


def failed(build, round_, threads=2, label="Exponential Medium"):
    return {"build": build, "round": str(round_), "load": "3.0", "label": label, "render_threads": str(threads),
            "status": "failed"}


def rows_of(results):
    header, body, _ = build_table(runs_by_config(results), {})
    return [dict(zip(header[:3], row[:3]), wall=row[3], wall_change=row[4], own_change=row[6], cpu_change=row[8],
                 runs=row[9]) for row in body]


class PausesTable(unittest.TestCase):
    def test_changes_compare_the_shipping_build_with_the_held_one_of_the_same_round(self):
        # Paired by round whatever order the rows come in: a pairing by position would pair 110 with 150.
        results = [run("pauses", 1, 110, own=200, cpu=300), run("held", 2, 150, own=150, cpu=600),
                   run("held", 1, 100, own=100, cpu=300), run("pauses", 2, 165, own=300, cpu=600)]
        shipping, held, every = rows_of(results)
        self.assertEqual(shipping["build"], "lock let go (as shipped)")
        self.assertEqual(shipping["wall_change"], "+10.0% [+10.0 to +10.0]")
        self.assertEqual(shipping["own_change"], "+100.0% [+100.0 to +100.0]")
        self.assertEqual(shipping["cpu_change"], "+0.0% [+0.0 to +0.0]")
        self.assertEqual(held["wall_change"], "")
        self.assertEqual(every["wall_change"], "+10.0% [+10.0 to +10.0]")
        self.assertEqual(every["runs"], "2")

    def test_a_failed_run_is_left_out_of_its_builds_times_and_its_round_out_of_the_changes(self):
        results = [run("pauses", 1, 90), run("held", 1, 100), failed("pauses", 2), run("held", 2, 400),
                   run("pauses", 3, 120), run("held", 3, 100)]
        shipping, held, every = rows_of(results)
        self.assertEqual(shipping["runs"], "2 (1 failed)")
        self.assertEqual(shipping["wall"], "105 [90.0-120]")
        self.assertEqual(shipping["wall_change"], "+5.0% [-10.0 to +20.0]")
        self.assertEqual(held["wall"], "100 [100-400]")
        self.assertEqual(every["runs"], "2")

    def test_configurations_stay_apart_and_the_last_line_pools_them(self):
        results = [run("pauses", 1, 110, threads=1), run("held", 1, 100, threads=1),
                   run("pauses", 1, 80, threads=8), run("held", 1, 100, threads=8),
                   run("pauses", 1, 130, threads=1, label="Lens Iris Medium"),
                   run("held", 1, 100, threads=1, label="Lens Iris Medium")]
        rows = rows_of(results)
        shipping = {(r["configuration"], r["render threads"]): r["wall_change"] for r in rows[:-1:2]}
        self.assertEqual(shipping, {("Exponential Medium", "1"): "+10.0% [+10.0 to +10.0]",
                                    ("Exponential Medium", "8"): "-20.0% [-20.0 to -20.0]",
                                    ("Lens Iris Medium", "1"): "+30.0% [+30.0 to +30.0]"})
        self.assertEqual(rows[-1]["wall_change"], "+10.0% [-20.0 to +30.0]")
        self.assertEqual(rows[-1]["runs"], "3")


if __name__ == "__main__":
    unittest.main()
