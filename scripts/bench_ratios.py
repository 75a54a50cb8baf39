#!/usr/bin/env python3
"""Medians and ranges of Google Benchmark repetitions, and ratios to a baseline.

  scripts/bench_ratios.py RESULTS.json BASELINE [BASELINE ...]

RESULTS.json comes from a benchmark run with --benchmark_repetitions=N (and, for alternation,
--benchmark_enable_random_interleaving=true) and --benchmark_format=json. For every benchmark
it prints the median and range of its rate (items or bytes per second) over the repetitions,
and its ratio to a baseline: the ratio of the medians and the range of the ratios of the runs
taken in repetition order (run k of one against run k of the other). A baseline applies to the
benchmarks that share its thread count ("threads:N" in the name), or to all when it has none.
"""
import json
import re
import statistics
import sys


def rate(run):
    for key in ('items_per_second', 'bytes_per_second'):
        if key in run:
            return run[key]
    return 1.0 / run['real_time']


def threads(name):
    found = re.search(r'threads:(\d+)', name)
    return found.group(1) if found else None


def main():
    results = json.load(open(sys.argv[1]))
    baselines = sys.argv[2:]
    runs = {}
    for run in results['benchmarks']:
        if run.get('run_type', 'iteration') == 'iteration':
            runs.setdefault(run['run_name'], []).append(rate(run))
    for name, values in runs.items():
        line = '%-50s median %12.4g  range %.4g-%.4g  (%d runs)' % (
            name, statistics.median(values), min(values), max(values), len(values))
        for base in baselines:
            if base not in runs or base == name:
                continue
            if threads(base) not in (None, threads(name)):
                continue
            reference = runs[base]
            pairs = [a / b for a, b in zip(values, reference)]
            line += '  / %s: %.3f (runs %.3f-%.3f)' % (
                base, statistics.median(values) / statistics.median(reference), min(pairs), max(pairs))
        print(line)


if __name__ == '__main__':
    main()
