#!/usr/bin/env python3
"""Ratios of benchmark times measured side by side in one run.

Reads Google Benchmark JSON output (--benchmark_out=FILE --benchmark_out_format=json, run with
--benchmark_repetitions=N --benchmark_enable_random_interleaving=true) and prints, for each pair,
the ratio of the two real times repetition by repetition: the median, and the lowest and highest
as the spread.

Pairs: every "<routine>/ours/<size>" with "<routine>/<reference>/<size>" of the same run, and
any given as --pair NUMERATOR=DENOMINATOR[*FACTOR] (benchmark names as printed, FACTOR scaling
the numerator, e.g. *0.25 for a benchmark that times four frames per iteration).

With --times, also each benchmark's own times per iteration: wall-clock and processor time, median
and lowest-highest over the repetitions. The processor time is the main thread's, or the whole
process's for benchmarks registered with MeasureProcessCPUTime (their names carry
"process_time"), so that work shared out to other threads shows there.
"""
import argparse
import json
import statistics
import sys
from collections import defaultdict


def load(path):
    with open(path) as f:
        data = json.load(f)
    times = defaultdict(list)
    cpu = defaultdict(list)
    units = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        times[b["run_name"]].append(b["real_time"])
        cpu[b["run_name"]].append(b["cpu_time"])
        units[b["run_name"]] = b.get("time_unit", "ns")
    return data.get("context", {}), times, cpu, units


def spread_text(values):
    return f"{statistics.median(values):10.1f} ({min(values):.1f}-{max(values):.1f})"


def ratio_line(name, numerator, denominator, factor=1.0):
    n = min(len(numerator), len(denominator))
    if n == 0:
        return None
    ratios = [factor * numerator[i] / denominator[i] for i in range(n)]
    return f"{name:70s} median {statistics.median(ratios):6.2f}x  spread {min(ratios):5.2f}-{max(ratios):5.2f}x  (n={n})"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("json")
    parser.add_argument("--pair", action="append", default=[], help="NUMERATOR=DENOMINATOR[*FACTOR]")
    parser.add_argument("--filter", default="", help="only pairs whose name contains this text")
    parser.add_argument("--times", action="store_true", help="also each benchmark's wall-clock and processor time")
    args = parser.parse_args()
    context, times, cpu, units = load(args.json)
    print(f"# simd level {context.get('zeph_simd_level', '?')} of {context.get('zeph_simd_supported', '?')}, "
          f"{context.get('num_cpus', '?')} cpus, {context.get('date', '')}")
    lines = []
    for name in sorted(times):
        parts = name.split("/")
        if len(parts) >= 3 and parts[1] == "ours":
            for other in sorted(times):
                o = other.split("/")
                if len(o) == len(parts) and o[0] == parts[0] and o[2:] == parts[2:] and o[1] != "ours":
                    lines.append(ratio_line(f"{parts[0]}/{'/'.join(parts[2:])} vs {o[1]}", times[name], times[other]))
    for pair in args.pair:
        numerator, _, denominator = pair.partition("=")
        denominator, _, factor = denominator.partition("*")
        scale = float(factor) if factor else 1.0
        label = f"{numerator}{' x ' + factor if factor else ''} vs {denominator}"
        if numerator in times and denominator in times:
            lines.append(ratio_line(label, times[numerator], times[denominator], scale))
        else:
            print(f"# missing: {pair}", file=sys.stderr)
    for line in lines:
        if line and args.filter in line:
            print(line)
    if args.times:
        print("# per iteration: wall-clock median (lowest-highest), processor time median (lowest-highest)")
        for name in sorted(times):
            if args.filter in name:
                print(f"{name:70s} wall {spread_text(times[name])} {units[name]}  processor "
                      f"{spread_text(cpu[name])} {units[name]}  (n={len(times[name])})")


if __name__ == "__main__":
    main()
