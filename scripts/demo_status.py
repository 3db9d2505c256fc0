#!/usr/bin/python3
"""Live status of the demo: frames received from every radar, frame rate,
lost frames and PCD files written, on one line; a summary at the end."""
import argparse
import os
import signal
import sys
import threading
import time

import rospy
from radar_msgs.msg import RdInfo


class RadarCount:
    def __init__(self):
        self.frames = 0
        self.lost = 0
        self.first = None
        self.last = None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--radars', type=int, required=True)
    parser.add_argument('--pcd-dir', required=True)
    parser.add_argument('--duration', type=float, default=0.0, help='seconds; 0 runs until interrupted')
    args = parser.parse_args()

    stop = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: stop.set())
    rospy.init_node('demo_status', anonymous=True, disable_signals=True)

    lock = threading.Lock()
    counts = [RadarCount() for _ in range(args.radars)]

    def on_info(msg, n):
        now = time.monotonic()
        with lock:
            c = counts[n]
            c.frames += 1
            c.lost = msg.udpFrameLostCnt
            c.first = c.first or now
            c.last = now

    subs = [rospy.Subscriber('radar_info_%d' % n, RdInfo, on_info, callback_args=n, queue_size=1000)
            for n in range(args.radars)]

    def pcd_files():
        try:
            return sum(1 for f in os.listdir(args.pcd_dir) if f.endswith('.pcd'))
        except OSError:
            return 0

    tty = sys.stdout.isatty()
    start = time.monotonic()
    window = []  # (time, total frames) over the last seconds, for the rate
    last_print = 0.0
    while not stop.is_set() and not rospy.is_shutdown():
        now = time.monotonic()
        if args.duration > 0 and now - start >= args.duration:
            break
        with lock:
            total = sum(c.frames for c in counts)
            lost = sum(c.lost for c in counts)
        window.append((now, total))
        window = [w for w in window if now - w[0] <= 3.0]
        rate = (window[-1][1] - window[0][1]) / (window[-1][0] - window[0][0]) if len(window) > 1 else 0.0
        line = ('%5.0f s | frames received %6d | %5.1f frames/s | lost frames %d | PCD files %d'
                % (now - start, total, rate, lost, pcd_files()))
        if tty:
            sys.stdout.write('\r' + line + '   ')
            sys.stdout.flush()
        elif now - last_print >= 5.0:
            print(line, flush=True)
            last_print = now
        stop.wait(1.0)

    for s in subs:
        s.unregister()
    if tty:
        print()
    print('Summary after %.0f s:' % (time.monotonic() - start))
    with lock:
        for n, c in enumerate(counts):
            span = (c.last - c.first) if c.first and c.last and c.last > c.first else 0.0
            rate = (c.frames - 1) / span if span > 0 else 0.0
            print('  radar %d: %d frames received, %.1f frames/s, %d frames lost' % (n, c.frames, rate, c.lost))
        total = sum(c.frames for c in counts)
    print('  PCD files written: %d in %s' % (pcd_files(), args.pcd_dir))
    rospy.signal_shutdown('done')
    return 0 if total > 0 else 1


if __name__ == '__main__':
    sys.exit(main())
