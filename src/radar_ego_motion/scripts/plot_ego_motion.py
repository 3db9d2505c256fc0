#!/usr/bin/python3
"""Plots the ego-motion estimate against the truth over simulated drives.

Runs radar_ego_motion_bench with --trace (or reads a trace it wrote) and draws
speed and yaw rate, truth and estimate, for the stop-and-go drive seen by one
radar and the curve seen by six radars, into a PNG.

    plot_ego_motion.py [--bench PROGRAM | --trace FILE] [--out FILE]
"""
import argparse
import csv
import os
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

RAD_TO_DEG = 57.29577951308232
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))


def read_trace(path):
    runs = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            key = (row["drive"], int(row["radars"]))
            runs.setdefault(key, []).append(row)
    return runs


def column(rows, name, scale=1.0):
    return [float(r[name]) * scale for r in rows]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default=os.path.join(ROOT, "devel", "lib", "radar_ego_motion",
                                                        "radar_ego_motion_bench"))
    parser.add_argument("--trace", help="a trace written by the benchmark; skips running it")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "ego_motion_drive.png"))
    args = parser.parse_args()

    trace = args.trace
    if not trace:
        if not os.access(args.bench, os.X_OK):
            sys.exit("no benchmark program at %s (make build first)" % args.bench)
        handle, trace = tempfile.mkstemp(suffix=".csv")
        os.close(handle)
        print("running %s --trace %s" % (args.bench, trace))
        subprocess.run([args.bench, "--trace", trace], check=True, stdout=subprocess.DEVNULL)
    runs = read_trace(trace)
    if not args.trace:
        os.remove(trace)

    panels = [("stop-and-go 8 m/s", 1), ("curve 10 deg/s", 6)]
    fig, axes = plt.subplots(2, len(panels), figsize=(12, 7), sharex="col")
    for col, key in enumerate(panels):
        if key not in runs:
            sys.exit("the trace has no drive %s with %d radar(s)" % key)
        rows = runs[key]
        t = column(rows, "time_s")
        speed, yaw = axes[0][col], axes[1][col]
        speed.plot(t, column(rows, "true_speed"), color="black", linewidth=2, label="truth")
        speed.plot(t, column(rows, "vx"), ".", color="tab:blue", markersize=3, label="estimate (vx)")
        speed.plot(t, column(rows, "vy"), ".", color="tab:green", markersize=2,
                   label="estimate (vy)" if key[1] > 1 else "vy (zero by assumption: one radar)")
        speed.set_ylabel("velocity (m/s)")
        speed.set_title("%s, %d radar%s" % (key[0], key[1], "" if key[1] == 1 else "s"))
        speed.grid(True, alpha=0.3)
        speed.legend(loc="upper right", fontsize=8)

        yaw.plot(t, column(rows, "true_yaw_rate", RAD_TO_DEG), color="black", linewidth=2, label="truth")
        yaw.plot(t, column(rows, "yaw_rate", RAD_TO_DEG), ".", color="tab:red", markersize=3, label="estimate")
        yaw.plot(t, column(rows, "oracle_yaw_rate", RAD_TO_DEG), color="tab:orange", linewidth=0.8,
                 alpha=0.8, label="oracle (stationary points known)")
        yaw.set_ylabel("yaw rate (deg/s)")
        yaw.set_xlabel("time (s)")
        yaw.grid(True, alpha=0.3)
        yaw.legend(loc="upper right", fontsize=8)
    fig.suptitle("Ego motion from Doppler against the simulated truth "
                 "(40% of the points on moving objects, Doppler noise 0.1 m/s)")
    fig.tight_layout()
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    fig.savefig(args.out, dpi=100)
    print("wrote %s" % args.out)


if __name__ == "__main__":
    main()
