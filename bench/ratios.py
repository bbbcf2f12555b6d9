#!/usr/bin/env python3
"""Ratios of benchmark times measured side by side in one run.

Reads Google Benchmark JSON output (--benchmark_out=FILE --benchmark_out_format=json, run with
--benchmark_repetitions=N --benchmark_enable_random_interleaving=true) and prints, for each pair,
the ratio of the two times repetition by repetition: the median, and the lowest and highest as the
spread, for wall-clock time and for processor time.

Repetitions are paired by run order: the benchmarks mark each run with its place in the program's
run order (the counter "run_order", see bench/support/run_order.h), and each repetition of the
numerator is paired with the unpaired repetition of the denominator that ran nearest to it, so that
a pair is two runs close in time. The library reports a benchmark's repetitions together, in
whatever order they were shuffled into, so the position in the file says nothing of when a run
ran; without the counter the repetitions are paired by their index and the line says so.

Pairs: every "<topic>/ours[/<rest>]" with each "<topic>/<reference>[/<rest>]" of the same run
(two-part names such as "jpeg_load/ours" against "jpeg_load/bare" included), and any given as
--pair NUMERATOR=DENOMINATOR[*FACTOR] (benchmark names as printed, FACTOR scaling the numerator,
e.g. *0.25 for a benchmark that times four frames per iteration).

With --times, also each benchmark's own times per iteration: wall-clock and processor time, median
and lowest-highest over the repetitions. The processor time is the main thread's, or the whole
process's for benchmarks registered with MeasureProcessCPUTime (their names carry
"process_time"), so that work shared out to other threads shows there. With --each, every
repetition pair's ratio as well.
"""
import argparse
import json
import statistics
import sys
from collections import defaultdict


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = defaultdict(list)  # name -> [(order, wall, cpu)]
    units = {}
    for position, b in enumerate(data["benchmarks"]):
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        order = b.get("run_order")
        runs[b["run_name"]].append((order, b["real_time"], b["cpu_time"], position))
        units[b["run_name"]] = b.get("time_unit", "ns")
    return data.get("context", {}), runs, units


def pair_runs(numerator, denominator):
    """Pairs of (numerator run, denominator run), each run used once: nearest in run order first.
    Returns the pairs and whether run order was known for all of them."""
    if all(r[0] is not None for r in numerator + denominator):
        candidates = sorted(
            (abs(a[0] - b[0]), i, j) for i, a in enumerate(numerator) for j, b in enumerate(denominator))
        used_a, used_b, pairs = set(), set(), []
        for _, i, j in candidates:
            if i in used_a or j in used_b:
                continue
            used_a.add(i)
            used_b.add(j)
            pairs.append((numerator[i], denominator[j]))
        return sorted(pairs, key=lambda p: p[0][0]), True
    n = min(len(numerator), len(denominator))
    return list(zip(numerator[:n], denominator[:n])), False


def spread_text(values):
    return f"{statistics.median(values):10.1f} ({min(values):.1f}-{max(values):.1f})"


def ratio_text(ratios):
    return f"{statistics.median(ratios):6.2f}x ({min(ratios):5.2f}-{max(ratios):5.2f})"


def ratio_lines(label, numerator, denominator, factor, each):
    pairs, ordered = pair_runs(numerator, denominator)
    if not pairs:
        return []
    wall = [factor * a[1] / b[1] for a, b in pairs]
    cpu = [factor * a[2] / b[2] for a, b in pairs if b[2] > 0]
    line = f"{label:72s} wall {ratio_text(wall)}"
    if cpu:
        line += f"  processor {ratio_text(cpu)}"
    line += f"  (n={len(pairs)}{'' if ordered else ', paired by index: no run order'})"
    lines = [line]
    if each:
        for a, b in pairs:
            lines.append(f"    run {a[0]} vs {b[0]}: wall {factor * a[1] / b[1]:.2f}x"
                         + (f", processor {factor * a[2] / b[2]:.2f}x" if b[2] > 0 else ""))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("json")
    parser.add_argument("--pair", action="append", default=[], help="NUMERATOR=DENOMINATOR[*FACTOR]")
    parser.add_argument("--filter", default="", help="only pairs whose label contains this text")
    parser.add_argument("--times", action="store_true", help="also each benchmark's wall-clock and processor time")
    parser.add_argument("--each", action="store_true", help="also every repetition pair's ratio")
    args = parser.parse_args()
    context, runs, units = load(args.json)
    print(f"# simd level {context.get('zeph_simd_level', '?')} of {context.get('zeph_simd_supported', '?')}, "
          f"{context.get('num_cpus', '?')} cpus, load {context.get('load_avg', '?')}, {context.get('date', '')}")
    print("# ratio median (lowest-highest) over repetition pairs nearest in run order")
    blocks = []
    names = sorted(runs)
    for name in names:
        parts = name.split("/")
        if len(parts) < 2 or parts[1] != "ours":
            continue
        for other in names:
            o = other.split("/")
            if other != name and len(o) == len(parts) and o[0] == parts[0] and o[2:] == parts[2:]:
                rest = "/".join(parts[2:])
                label = f"{parts[0]}{'/' + rest if rest else ''} vs {o[1]}"
                blocks.append((label, runs[name], runs[other], 1.0))
    for pair in args.pair:
        numerator, _, denominator = pair.partition("=")
        denominator, _, factor = denominator.partition("*")
        scale = float(factor) if factor else 1.0
        label = f"{numerator}{' x ' + factor if factor else ''} vs {denominator}"
        if numerator in runs and denominator in runs:
            blocks.append((label, runs[numerator], runs[denominator], scale))
        else:
            print(f"# missing: {pair}", file=sys.stderr)
    for label, numerator, denominator, factor in blocks:
        if args.filter in label:
            for line in ratio_lines(label, numerator, denominator, factor, args.each):
                print(line)
    if args.times:
        print("# per iteration: wall-clock median (lowest-highest), processor time median (lowest-highest)")
        for name in names:
            if args.filter in name:
                wall = [r[1] for r in runs[name]]
                cpu = [r[2] for r in runs[name]]
                print(f"{name:72s} wall {spread_text(wall)} {units[name]}  processor "
                      f"{spread_text(cpu)} {units[name]}  (n={len(wall)})")


if __name__ == "__main__":
    main()
