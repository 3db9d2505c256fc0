#!/usr/bin/python3
"""Frame accounting of nodelet_soak.sh.

  nodelet_soak_frames.py count FILE RADARS
      subscribes to radar_info_0 .. radar_info_{RADARS-1} (one message per
      frame a driver decoded) and appends "TIME RADAR FRAME_ID" to FILE for
      each message; prints "counting" once every topic has its publisher,
      and ends on SIGINT.
  nodelet_soak_frames.py check FILE EVENTS SIM_LOG_PATTERN RADARS
      compares each radar's frame IDs with what its simulator sent (1 to the
      count in the simulator's closing line; SIM_LOG_PATTERN holds {radar}).
      EVENTS has lines "TIME unload NAME" and "TIME load NAME"; the driver of
      radar N is radar_driver_N. A frame missing from FILE is in an unload
      gap when its ID lies above the highest ID of that radar received before
      the unload request and below the lowest received after the next load
      request; any other missing frame is lost. Prints one line per radar and
      ends with status 1 when a frame was lost or a radar sent nothing.
"""
import re
import struct
import sys


def frame_id(buff):
    # std_msgs/Header (seq, stamp, frame_id), then RdInfo's uint32 frameID.
    (name_len,) = struct.unpack_from('<I', buff, 12)
    (fid,) = struct.unpack_from('<I', buff, 16 + name_len)
    return fid


def count(path, radars):
    import rospy
    out = open(path, 'a', buffering=1)
    rospy.init_node('nodelet_soak_frames', anonymous=True)

    def take(radar):
        return lambda msg: out.write('%.6f %d %d\n' % (rospy.get_time(), radar, frame_id(msg._buff)))

    subs = [rospy.Subscriber('radar_info_%d' % n, rospy.AnyMsg, take(n), queue_size=None, tcp_nodelay=True)
            for n in range(radars)]
    while not rospy.is_shutdown() and any(s.get_num_connections() == 0 for s in subs):
        rospy.sleep(0.1)
    print('counting', flush=True)
    rospy.spin()
    return 0


def check(path, events_path, sim_pattern, radars):
    seen = {n: [] for n in range(radars)}
    with open(path) as f:
        for line in f:
            t, radar, fid = line.split()
            seen[int(radar)].append((float(t), int(fid)))
    events = {n: [] for n in range(radars)}
    with open(events_path) as f:
        for line in f:
            t, what, name = line.split()
            m = re.fullmatch(r'/?radar_driver_(\d+)', name)
            if m and int(m.group(1)) < radars:
                events[int(m.group(1))].append((float(t), what))
    status = 0
    for n in range(radars):
        sent = 0
        with open(sim_pattern.format(radar=n)) as f:
            m = re.search(r'^radar_sim: sent (\d+) frames', f.read(), re.M)
            if m:
                sent = int(m.group(1))
        ids = {fid for _, fid in seen[n]}
        gaps = []
        unloaded_at = None
        for t, what in events[n]:
            if what == 'unload':
                unloaded_at = t
            elif what == 'load' and unloaded_at is not None:
                before = [fid for tt, fid in seen[n] if tt < unloaded_at]
                after = [fid for tt, fid in seen[n] if tt > t]
                low = max(before, default=0)
                high = min(after, default=sent + 1)
                gaps.append((low, high))
                unloaded_at = None
        missing = [fid for fid in range(1, sent + 1) if fid not in ids]
        in_gaps = [fid for fid in missing if any(low < fid < high for low, high in gaps)]
        lost = [fid for fid in missing if fid not in in_gaps]
        extra = sorted(ids - set(range(1, sent + 1)))
        gap_text = ', '.join('%d-%d' % (low + 1, high - 1) for low, high in gaps if high - low > 1) or 'none'
        print('radar %d: frames in %d, out %d; %d in %d unload gaps (frames %s); lost %d%s%s' % (
            n, sent, len(ids & set(range(1, sent + 1))), len(in_gaps), len(gaps), gap_text, len(lost),
            (' (frames %s)' % ' '.join(map(str, lost[:20]))) if lost else '',
            ('; %d IDs never sent: %s' % (len(extra), ' '.join(map(str, extra[:10])))) if extra else ''))
        if lost or extra or sent == 0:
            status = 1
    return status


if __name__ == '__main__':
    if len(sys.argv) == 4 and sys.argv[1] == 'count':
        sys.exit(count(sys.argv[2], int(sys.argv[3])))
    if len(sys.argv) == 6 and sys.argv[1] == 'check':
        sys.exit(check(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])))
    sys.stderr.write(__doc__)
    sys.exit(2)
