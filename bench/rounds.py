"""Rounds and their report, for every benchmark under bench/ (run.py,
page/run.py, and what imports them): the order of the steps in each round,
the medians, and the table of figures against their baselines.
"""
import statistics


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def order(count, i):
    """The indices of `count` steps in the order of round i.

    The order is reversed every round (AB, BA, AB, BA: ABBA ABBA), not
    repeated (AB, AB: ABAB), because whatever drifts during a run (the
    machine's load, a cache warming, a disk filling its write-back) then
    weighs on every step alike: with two steps each runs first as often as
    second, and over a pair of rounds both have the same mean place in time
    (0 and 3 against 1 and 2), so a steady drift cancels out of their
    ratio. In ABAB, B always runs second and just after A, and takes both
    the drift and whatever A leaves behind. With more than two steps the
    order is also turned by one every second round, so that every step
    takes every place and none always runs between the same two others
    (with three: ABC, CBA, BCA, ACB, CAB, BAC). A full cycle is an even
    number of rounds for two steps, 2 x the number of steps for more."""
    idx = list(range(count))
    turn = (i // 2) % count if count > 2 else 0
    now = idx[turn:] + idx[:turn]
    return now if i % 2 == 0 else now[::-1]


def in_order(items, i):
    """`items` in the order of round i (see `order`)."""
    return [items[k] for k in order(len(items), i)]


def alternate(rounds, *steps):
    """Calls every step(i) for each round i in 0..rounds-1, the steps in the
    order of that round (see `order`); answers each step's results, one a
    round."""
    results = [[] for _ in steps]
    for i in range(rounds):
        for k in order(len(steps), i):
            results[k].append(steps[k](i))
    return results


def summary(rounds, stat):
    """(`stat` over every sample of the rounds, the least and the greatest of
    the rounds' own `stat`); a round is one sample or a list of them, and a
    value that is no list stands for itself (a constant limit)."""
    if not isinstance(rounds, list):
        return rounds, rounds, rounds
    rounds = [r if isinstance(r, list) else [r] for r in rounds]
    if not rounds:
        nan = float("nan")
        return nan, nan, nan
    each = [stat(r) for r in rounds]
    return stat([x for r in rounds for x in r]), min(each), max(each)


def ratio_of(x, y):
    return x / y if y else float("inf")


ROWS = []


def report(figure, ours, base, goal=None, *, labels=None, goal_kind="ratio", unit="ms",
           scale=1.0, note="", stat=median, base_per_side=False):
    """A row of the table, printed at once and kept for `print_table`.

    `ours` holds each side's rounds (one program, or builds A and B; `labels`
    names them, by default "penmoor" or "A" and "B"); `base` the baseline's
    rounds, or a constant limit, or with `base_per_side` each side's own
    baseline. Each value is `stat` of the rounds' samples (the median by
    default) times `scale`, in `unit`. `goal` None: a row for the analysis
    only; `goal_kind` "ratio": the side's value over the baseline's must not
    exceed `goal`; "absolute": the side's value itself must not exceed
    `goal` (in `unit`)."""
    sides = [summary(o, stat) for o in ours]
    bases = [summary(b, stat) for b in base] if base_per_side else [summary(base, stat)] * len(ours)
    ratios = [ratio_of(s[0], b[0]) for s, b in zip(sides, bases)]
    if goal is None:
        verdicts = [""] * len(sides)
    elif goal_kind == "ratio":
        verdicts = ["ok" if r <= goal else "MISS" for r in ratios]
    else:
        verdicts = ["ok" if s[0] * scale <= goal else "MISS" for s in sides]
    labels = labels or (["penmoor"] if len(sides) == 1 else ["A", "B"])
    if goal is None:
        aim = None
    elif goal_kind == "ratio":
        aim = f"<= {goal}x"
    else:
        aim = f"<= {goal:g} {unit}"
    ROWS.append(dict(figure=figure, labels=labels, sides=dict(zip(labels, sides)),
                     bases=dict(zip(labels, bases)), ratios=dict(zip(labels, ratios)),
                     aim=aim, verdicts=dict(zip(labels, verdicts)), unit=unit, scale=scale,
                     note=note))
    parts = [f"{label} {s[0] * scale:.2f} {unit} (rounds {s[1] * scale:.2f}-{s[2] * scale:.2f}), "
             f"baseline {b[0] * scale:.2f} {unit}, ratio {r:.2f}x {v}".rstrip()
             for label, s, b, r, v in zip(labels, sides, bases, ratios, verdicts)]
    if len(sides) == 2:
        parts.append(f"B/A {ratio_of(sides[1][0], sides[0][0]):.3f} "
                     f"(minimums {ratio_of(sides[1][1], sides[0][1]):.3f})")
    aim_text = "no goal" if aim is None else "goal " + aim
    print(f"  {figure}: " + "; ".join(parts) + f" ({aim_text}) {note}".rstrip(), flush=True)


def print_table(ab=False):
    """Every row reported so far as a Markdown table: a line per side (its
    value and its rounds' minimum in brackets, its baseline, the ratio), or
    with `ab` a line per figure with builds A and B side by side."""
    if not ab:
        print("\n| figure | program | median (min) | baseline median (min) | ratio | goal |")
        print("|---|---|---:|---:|---:|---:|")
    else:
        print("\n| figure | A | B | B/A | A min | B min | B/A min | A/base | B/base | goal |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for row in ROWS:
        k, unit = row["scale"], row["unit"]
        aim = row["aim"] or "—"
        name = f"| {row['figure']} {row['note']}".rstrip()

        def ratio(label):
            if label not in row["ratios"]:
                return "—"
            flag = " **miss**" if row["verdicts"][label] == "MISS" else ""
            return f"{row['ratios'][label]:.2f}x{flag}"

        def cell(s):
            if s is None:
                return "—"
            low = "" if s[1] == s[0] == s[2] else f" ({s[1] * k:.1f})"
            return f"{s[0] * k:.1f} {unit}{low}"

        if not ab:
            for label in row["labels"]:
                print(f"{name} | {label} | {cell(row['sides'][label])} | "
                      f"{cell(row['bases'][label])} | {ratio(label)} | {aim} |")
            continue
        a, b = row["sides"].get("A"), row["sides"].get("B")
        both = a is not None and b is not None
        mid = f"{ratio_of(b[0], a[0]):.3f}" if both else "—"
        low = f"{ratio_of(b[1], a[1]):.3f}" if both else "—"
        short = lambda s, i: "—" if s is None else f"{s[i] * k:.2f} {unit}"  # noqa: E731
        print(f"{name} | {short(a, 0)} | {short(b, 0)} | {mid} | {short(a, 1)} | {short(b, 1)} | "
              f"{low} | {ratio('A')} | {ratio('B')} | {aim} |")
