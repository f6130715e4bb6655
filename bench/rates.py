#!/usr/bin/env python3
# Rates from "seconds bytes" samples, for the limit benches.
#   rates.py SAMPLES windows LIMIT_MIB   "windows mean min max largest-deviation-%" over every
#                                        10-s window from 2 s on (linear between samples)
#   rates.py SAMPLES seconds CHANGES     the rate of each second, and how long each change of
#                                        the limit (lines "seconds RATE" in CHANGES) took to show
import math, sys
samples = [tuple(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
mib = 1024 * 1024
def at(t):
    for (t0, b0), (t1, b1) in zip(samples, samples[1:]):
        if t0 <= t <= t1:
            return b0 + (b1 - b0) * (t - t0) / (t1 - t0) if t1 > t0 else b1
    return None
def rate(t, span):
    a, b = at(t), at(t + span)
    return None if a is None or b is None else (b - a) / span
end = samples[-1][0] if samples else 0
if sys.argv[2] == "windows":
    limit = float(sys.argv[3]) * mib
    rates = [r for r in (rate(2 + k / 2, 10) for k in range(int(2 * max(end - 12, -1)) + 1)) if r is not None]
    if not rates:
        print("0 - - - -")
    else:
        worst = max(rates, key=lambda r: abs(r - limit))
        print("%d %.3f %.3f %.3f %+.2f" % (len(rates), sum(rates) / len(rates) / mib, min(rates) / mib,
                                          max(rates) / mib, 100 * (worst - limit) / limit))
else:
    print("second  MiB/s")
    for second in range(math.ceil(samples[0][0]) if samples else 0, int(end)):
        r = rate(second, 1)
        if r is not None:
            print("%5d-%-3d %6.2f" % (second, second + 1, r / mib))
    # Time after each change until a 0.5-s rate is within 5 % of the new limit.
    changes = [line.split() for line in open(sys.argv[3]) if line.strip()]
    for change, limit in ((float(t), float(r.rstrip("M"))) for t, r in changes):
        found = None
        t = change
        while t + 0.5 <= end:
            r = rate(t, 0.5)
            if r is not None and abs(r / mib - limit) <= 0.05 * limit:
                found = t + 0.5 - change
                break
            t += 0.25
        print("change at %5.2f s to %4.1f MiB/s: 0.5-s rate within 5 %% after %s" %
              (change, limit, "%.2f s" % found if found is not None else "never in this run"))
