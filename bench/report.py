#!/usr/bin/env python3
"""Turns the results of one benchmark run into the ratios and a table for docs/benchmarks.md.

Usage: report.py RESULTS_DIR

RESULTS_DIR holds what run.sh wrote: lock.json, handoff.json and open.json
(Google Benchmark's JSON), instructions.json (instructions.py; absent where
valgrind is), waiting.json (waiting_car) and startup.json (startup.py). Every
ratio compares figures of this one run.
"""

import json
import os
import platform
import sys


def load(directory, name):
    with open(os.path.join(directory, name), encoding="utf-8") as source:
        return json.load(source)


def medians(document):
    """Benchmark name (without /arguments) -> its median entry, or its only entry."""
    found = {}
    for entry in document["benchmarks"]:
        base = entry["run_name"].split("/")[0]
        if entry.get("run_type") == "aggregate":
            if entry.get("aggregate_name") == "median":
                found[base] = entry
        else:
            found.setdefault(base, entry)
    return found


def ns(entry):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[entry["time_unit"]]
    return entry["real_time"] * scale


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{os.cpu_count()} CPUs (nproc {len(os.sched_getaffinity(0))}), {model}, Linux {platform.release()}"


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    directory = sys.argv[1]
    lock = medians(load(directory, "lock.json"))
    handoff = medians(load(directory, "handoff.json"))
    opening = medians(load(directory, "open.json"))
    waiting = load(directory, "waiting.json")
    startup = load(directory, "startup.json")

    rows = []  # (measure, ours, peer, ratio, target, verdict)

    # 1. Uncontended lock + unlock.
    std = ns(lock["stdMutex"])
    ours = ns(lock["qelMutexMonitor"])
    print("1. Uncontended lock+unlock (median ns, ratio to std::mutex):")
    for name, label in [("stdMutex", "std::mutex"),
                        ("qelMutexMonitor", "QelMutexMonitor (ours)"),
                        ("robustPthread", "robust pshared pthread mutex"),
                        ("robustRecursivePthread", "robust pshared recursive (ours is built on it)"),
                        ("semOpen", "sem_open semaphore"),
                        ("flockFile", "flock"),
                        ("sysvSemUndo", "SysV semaphore, SEM_UNDO")]:
        value = ns(lock[name])
        print(f"   {label:48s} {value:10.1f} ns  {value / std:7.2f}x")
    floor = ns(lock["robustRecursivePthread"])
    flock = ns(lock["flockFile"])
    sysv = ns(lock["sysvSemUndo"])
    # A lock that survives its owner's death keeps the kernel's list of held
    # robust mutexes up to date, which std::mutex never does; so ours is
    # judged against the robust mutex it is built on, std::mutex shown for
    # scale.
    rows.append(("lock+unlock, uncontended", f"{ours:.1f} ns",
                 f"robust recursive pthread {floor:.1f} ns", f"{ours / floor:.2f}x", "<= 1.05x",
                 verdict(ours / floor <= 1.05)))
    rows.append(("  the same against std::mutex", f"{ours:.1f} ns",
                 f"std::mutex {std:.1f} ns", f"{ours / std:.2f}x", "(for scale)", ""))
    rows.append(("  flock / ours", f"{ours:.1f} ns", f"flock {flock:.0f} ns",
                 f"{flock / ours:.0f}x faster", ">= 10x", verdict(flock / ours >= 10)))
    rows.append(("  SysV SEM_UNDO / ours", f"{ours:.1f} ns", f"SysV {sysv:.0f} ns",
                 f"{sysv / ours:.0f}x faster", ">= 10x", verdict(sysv / ours >= 10)))

    counted_path = os.path.join(directory, "instructions.json")
    if os.path.exists(counted_path):
        counted = load(directory, "instructions.json")
        rows.append(("  instructions per lock+unlock", f"{counted['ours']:.0f}",
                     f"robust recursive pthread {counted['floor']:.0f}",
                     f"{counted['ours'] / counted['floor']:.2f}x", "(explains)", ""))

    # 2. Contended hand-off. Ours and its floor run in pairs of rounds, one
    # right after the other (HandoffBench.cc says why); the ratio is the median
    # of the pairs' ratios, with its quartiles for the spread.
    print("2. Contended hand-off, 2 sides (operations/s, fairness = smaller/larger side):")
    for name, label in [("threadsStdMutex", "2 threads, std::mutex"),
                        ("processesSemOpen", "2 processes, sem_open")]:
        entry = handoff[name]
        print(f"   {label:44s} {entry['ops_per_s'] / 1e6:8.2f} M/s  fairness {entry['fairness']:.2f}")
    for name, label in [("threadsQelMutexMonitor", "hand-off, 2 threads"),
                        ("processesQelMutexMonitor", "hand-off, 2 processes")]:
        entry = handoff[name]
        print(f"   {label + ', ours':44s} {entry['ours_ops_per_s'] / 1e6:8.2f} M/s  fairness "
              f"{entry['ours_fairness']:.2f}")
        print(f"   {label + ', robust recursive pthread':44s} {entry['floor_ops_per_s'] / 1e6:8.2f} M/s  "
              f"fairness {entry['floor_fairness']:.2f}")
        print(f"   {label + ', ours / floor in pairs':44s} {entry['ratio']:8.2f}x "
              f"(quartiles {entry['ratio_q1']:.2f}-{entry['ratio_q3']:.2f})")
        rows.append((label, f"{entry['ours_ops_per_s'] / 1e6:.2f} M/s, fair {entry['ours_fairness']:.2f}",
                     f"robust recursive pthread {entry['floor_ops_per_s'] / 1e6:.2f} M/s, "
                     f"fair {entry['floor_fairness']:.2f}",
                     f"{entry['ratio']:.2f}x ({entry['ratio_q1']:.2f}-{entry['ratio_q3']:.2f})",
                     ">= 0.95x", verdict(entry["ratio"] >= 0.95)))
    for ours_name, peer_name, peer, label in [
            ("threadsQelMutexMonitor", "threadsStdMutex", "std::mutex", "  2 threads against std::mutex"),
            ("processesQelMutexMonitor", "processesSemOpen", "sem_open", "  2 processes against sem_open")]:
        a = handoff[ours_name]["ours_ops_per_s"]
        b = handoff[peer_name]["ops_per_s"]
        rows.append((label, f"{a / 1e6:.2f} M/s", f"{peer} {b / 1e6:.2f} M/s", f"{a / b:.2f}x",
                     "(for scale)", ""))

    # 3. Open and close.
    print("3. Open + close of a named object (median us):")
    for name in ["createQelMutexMonitor", "createPlatformMutex", "createSemOpen",
                 "existingQelMutexMonitor", "existingPlatformMutex", "existingSemOpen"]:
        print(f"   {name:32s} {ns(opening[name]) / 1e3:8.1f} us")
    for kind, label in [("create", "open+close, new name"), ("existing", "open+close, name held elsewhere")]:
        a = ns(opening[f"{kind}QelMutexMonitor"])
        b = ns(opening[f"{kind}SemOpen"])
        rows.append((label, f"{a / 1e3:.1f} us", f"sem_open {b / 1e3:.1f} us", f"{a / b:.2f}x", "-", ""))

    # 4. The waiting car.
    car = waiting["waiting_car"]
    bare = waiting["sleep_loop"]
    share = 100.0 * car["process_cpu_s"] / car["wall_s"]
    per_poll = 1e6 * car["thread_cpu_s"] / max(car["polls"], 1)
    bare_poll = 1e6 * bare["thread_cpu_s"] / max(bare["polls"], 1)
    print(f"4. Waiting car: {share:.3f} % of one core over {car['wall_s']:.1f} s, {car['polls']} polls, "
          f"{per_poll:.1f} us per poll (bare 10 ms sleep: {bare_poll:.1f} us)")
    rows.append(("waiting car, CPU per second waited", f"{share:.3f} %",
                 f"bare sleep loop {100.0 * bare['process_cpu_s'] / bare['wall_s']:.3f} %",
                 f"{per_poll:.1f} vs {bare_poll:.1f} us/poll", "<= 0.5 %", verdict(share <= 0.5)))

    # 5. Start-up and memory.
    program = startup["program"]
    baseline = startup["baseline"]
    time_ratio = program["startup_ms_median"] / baseline["startup_ms_median"]
    rss_ratio = program["rss_kib_median"] / baseline["rss_kib_median"]
    print(f"5. Start-up to the first prompt: phus {program['startup_ms_median']:.2f} ms, minimal "
          f"{baseline['startup_ms_median']:.2f} ms ({time_ratio:.2f}x); peak RSS {program['rss_kib_median']:.0f} "
          f"vs {baseline['rss_kib_median']:.0f} KiB ({rss_ratio:.2f}x)")
    rows.append(("start-up to first prompt", f"{program['startup_ms_median']:.2f} ms",
                 f"minimal {baseline['startup_ms_median']:.2f} ms", f"{time_ratio:.2f}x", "<= 1.5x",
                 verdict(time_ratio <= 1.5)))
    rows.append(("peak RSS at first prompt", f"{program['rss_kib_median']:.0f} KiB",
                 f"minimal {baseline['rss_kib_median']:.0f} KiB", f"{rss_ratio:.2f}x", "<= 1.5x",
                 verdict(rss_ratio <= 1.5)))
    if "whole_run_rss_kib" in program:
        whole = program["whole_run_rss_kib"] / baseline["whole_run_rss_kib"]
        rows.append(("peak RSS over a whole run", f"{program['whole_run_rss_kib']} KiB",
                     f"minimal {baseline['whole_run_rss_kib']} KiB", f"{whole:.2f}x", "<= 1.5x",
                     verdict(whole <= 1.5)))

    print()
    print(f"Machine: {machine()}")
    print()
    print("| Measure | Ours | Peer | Ratio | Target | |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    missed = [row[0].strip() for row in rows if row[5] == "MISSED"]
    print()
    print("Targets missed: " + (", ".join(missed) if missed else "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
