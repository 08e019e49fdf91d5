#!/usr/bin/env python3
"""Writes the game's sound clips as mono 16-bit WAV files next to this script.

Every clip is synthesised here, so the set can be regenerated exactly (fixed seeds):
    python3 assets/sounds/make_sounds.py
The sounds are built the way a sound designer layers them: a sharp transient, a pitched body
with a falling sweep, and a filtered noise tail, each with its own envelope. Loops (the two
engines, the menu music) hold a whole number of every period they contain and carry their own
tail round to the start, so they repeat without a seam.
"""
import math
import os
import random
import struct
import wave

RATE = 22050
TAU = 2 * math.pi
HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, samples, peak=0.89):
    top = max(1e-9, max(abs(s) for s in samples))
    scale = peak / top
    frames = b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s * scale)) * 32767)) for s in samples)
    with wave.open(os.path.join(HERE, name + ".wav"), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


def n_of(seconds):
    return int(seconds * RATE)


def env(n, attack, decay_rate, hold=0.0, release=0.0):
    """Attack, hold, exponential decay (per second), linear release over the last seconds."""
    a, h, r = n_of(attack), n_of(hold), n_of(release)
    out = []
    for i in range(n):
        if i < a:
            v = i / max(1, a)
        elif i < a + h:
            v = 1.0
        else:
            v = math.exp(-decay_rate * (i - a - h) / RATE)
        if r and i > n - r:
            v *= (n - i) / r
        out.append(v)
    return out


def osc(n, freq_at, shape="sine", phase=0.0):
    """An oscillator whose frequency follows freq_at(t), t in seconds."""
    out = []
    for i in range(n):
        phase += freq_at(i / RATE) / RATE
        p = phase % 1.0
        if shape == "sine":
            v = math.sin(TAU * p)
        elif shape == "saw":
            v = 2 * p - 1
        elif shape == "square":
            v = 1.0 if p < 0.5 else -1.0
        else:  # triangle
            v = 4 * abs(p - 0.5) - 1
        out.append(v)
    return out


def noise(n, rng):
    return [rng.uniform(-1, 1) for _ in range(n)]


def lowpass(x, cutoff_at):
    """One-pole low-pass whose cutoff (Hz) may follow the sample index."""
    out, y = [], 0.0
    for i, v in enumerate(x):
        c = cutoff_at(i) if callable(cutoff_at) else cutoff_at
        a = 1 - math.exp(-TAU * c / RATE)
        y += a * (v - y)
        out.append(y)
    return out


def highpass(x, cutoff):
    low = lowpass(x, cutoff)
    return [a - b for a, b in zip(x, low)]


def bandpass(x, centre, q=2.0):
    """A biquad band-pass (constant peak gain)."""
    w = TAU * centre / RATE
    alpha = math.sin(w) / (2 * q)
    b0, b2 = alpha, -alpha
    a0, a1, a2 = 1 + alpha, -2 * math.cos(w), 1 - alpha
    out, x1, x2, y1, y2 = [], 0.0, 0.0, 0.0, 0.0
    for v in x:
        y = (b0 * v + b2 * x2 - a1 * y1 - a2 * y2) / a0
        x2, x1, y2, y1 = x1, v, y1, y
        out.append(y)
    return out


def mul(a, b):
    return [x * y for x, y in zip(a, b)]


def gain(x, g):
    return [v * g for v in x]


def mix(*parts):
    n = max(len(p) for p in parts)
    out = [0.0] * n
    for p in parts:
        for i, v in enumerate(p):
            out[i] += v
    return out


def delay(x, seconds, offset_total=None):
    pad = [0.0] * n_of(seconds)
    y = pad + x
    return y if offset_total is None else (y + [0.0] * offset_total)[:offset_total]


def echo(x, seconds, feedback, taps=4):
    out = list(x) + [0.0] * n_of(seconds * taps)
    d = n_of(seconds)
    for t in range(1, taps + 1):
        g = feedback ** t
        for i, v in enumerate(x):
            out[i + d * t] += v * g
    return out


def soft_clip(x, drive=1.5):
    return [math.tanh(v * drive) for v in x]


def wrap_loop(x, length):
    """Folds everything past `length` back onto the start: a loop whose tails ring on."""
    out = x[:length] + [0.0] * max(0, length - len(x))
    for i in range(length, len(x)):
        out[i % length] += x[i]
    return out


# ---- the clips --------------------------------------------------------------------------------


def click(rng):
    n = n_of(0.06)
    tick = mul(highpass(noise(n, rng), 2500), env(n, 0.0005, 160))
    body = mul(osc(n, lambda t: 1650 - 5000 * t), env(n, 0.001, 70))
    low = mul(osc(n, lambda t: 420), env(n, 0.001, 90))
    return mix(gain(tick, 0.5), gain(body, 0.45), gain(low, 0.25))


def shoot(rng, pitch, length):
    n = n_of(length)
    crack = mul(highpass(noise(n, rng), 1800), env(n, 0.0005, 60))
    boom = mul(osc(n, lambda t: pitch * (0.25 + 0.75 * math.exp(-t * 22))), env(n, 0.002, 11))
    tail = mul(lowpass(noise(n, rng), lambda i: 2600 * math.exp(-i / RATE * 9) + 200), env(n, 0.004, 8))
    return soft_clip(mix(gain(crack, 0.9), gain(boom, 0.7), gain(tail, 2.4)), 1.6)


def explosion(rng, length, thump):
    n = n_of(length)
    roar = mul(lowpass(noise(n, rng), lambda i: 1800 * math.exp(-i / RATE * 3.5) + 120), env(n, 0.004, 3.2))
    sub = mul(osc(n, lambda t: thump * (0.45 + 0.55 * math.exp(-t * 6))), env(n, 0.003, 4.5))
    crackle = [0.0] * n
    for _ in range(int(length * 90)):
        at = int(rng.random() ** 1.7 * (n - 200))
        amp = rng.uniform(0.2, 0.8) * math.exp(-at / RATE * 2.5)
        for k in range(60):
            crackle[at + k] += amp * rng.uniform(-1, 1) * (1 - k / 60)
    crackle = highpass(crackle, 1200)
    return soft_clip(mix(gain(roar, 3.4), gain(sub, 0.8), gain(crackle, 0.9)), 1.8)


def engine(rng, base, pulses, length, grit):
    n = n_of(length)
    # Whole periods in the loop: the seam is silent.
    f = round(base * length) / length
    p = round(pulses * length) / length
    saw = osc(n, lambda t: f, "saw")
    firing = [0.55 + 0.45 * max(0.0, math.sin(TAU * p * i / RATE)) ** 3 for i in range(n)]
    body = lowpass(mul(saw, firing), 380)
    sub = osc(n, lambda t: f / 2)
    cycle = lowpass(noise(n_of(0.05), rng), 900)
    rumble = [cycle[i % len(cycle)] for i in range(n)]
    rattle = mul(rumble, firing)
    return mix(gain(body, 1.0), gain(sub, 0.35), gain(rattle, grit))


def brick_break(rng):
    n = n_of(0.55)
    out = [0.0] * n
    for k in range(9):
        at = int(rng.random() ** 2 * n_of(0.3))
        m = n_of(rng.uniform(0.05, 0.16))
        grain = mul(bandpass(noise(m, rng), rng.uniform(500, 2200), 1.4), env(m, 0.001, rng.uniform(25, 45)))
        amp = 1.0 if k == 0 else rng.uniform(0.3, 0.7)
        for i, v in enumerate(grain):
            if at + i < n:
                out[at + i] += v * amp
    thud = mul(osc(n, lambda t: 140 - 200 * t), env(n, 0.001, 18))
    dust = mul(lowpass(noise(n, rng), 700), env(n, 0.02, 7))
    return soft_clip(mix(gain(out, 1.6), gain(thud, 0.6), gain(dust, 0.5)), 1.4)


def metal(rng, base, length):
    n = n_of(length)
    partials = [(1.0, 1.0, 9), (2.76, 0.6, 12), (5.40, 0.4, 16), (8.93, 0.25, 22), (13.3, 0.15, 30)]
    ring = mix(*[gain(mul(osc(n, lambda t, r=r: base * r, phase=rng.random()), env(n, 0.0008, d)), a)
                 for r, a, d in partials])
    hit = mul(highpass(noise(n, rng), 3000), env(n, 0.0005, 90))
    return mix(gain(ring, 0.8), gain(hit, 0.6))


def armor(rng):
    n = n_of(0.3)
    clank = mix(*[gain(mul(osc(n, lambda t, r=r: 310 * r), env(n, 0.0008, d)), a)
                  for r, a, d in [(1, 1.0, 20), (2.3, 0.5, 28), (4.1, 0.3, 36)]])
    thunk = mul(osc(n, lambda t: 120 - 150 * t, "square"), env(n, 0.001, 30))
    scrape = mul(bandpass(noise(n, rng), 1600, 3), env(n, 0.002, 14))
    return soft_clip(mix(clank, gain(lowpass(thunk, 800), 0.7), gain(scrape, 0.6)))


def bell(freq, length, rng, vibrato=5.0):
    n = n_of(length)
    tone = osc(n, lambda t: freq * (1 + 0.004 * math.sin(TAU * vibrato * t)))
    over = osc(n, lambda t: freq * 2.0)
    glass = osc(n, lambda t: freq * 3.01)
    e = env(n, 0.004, 6)
    return mul(mix(tone, gain(over, 0.35), gain(glass, 0.15)), e)


def sequence(notes, step, length, rng, voice):
    total = n_of(length)
    out = [0.0] * total
    for k, f in enumerate(notes):
        part = voice(f, rng)
        at = n_of(step * k)
        for i, v in enumerate(part):
            if at + i < total:
                out[at + i] += v
    return out


def bonus_appear(rng):
    notes = [659, 831, 988, 1319]
    body = sequence(notes, 0.07, 0.75, rng, lambda f, r: bell(f, 0.5, r))
    n = len(body)
    shimmer = mul(bandpass(noise(n, rng), 5200, 4), env(n, 0.15, 4))
    return echo(mix(body, gain(shimmer, 0.4)), 0.11, 0.35, 3)


def bonus_collect(rng):
    n = n_of(0.22)
    sweep = mul(osc(n, lambda t: 500 + 9000 * t * t, "triangle"), env(n, 0.002, 6, release=0.05))
    chime = sequence([1047, 1568, 2093], 0.05, 0.6, rng, lambda f, r: bell(f, 0.45, r, 0))
    return mix(gain(sweep, 0.5), delay(chime, 0.08))


def brass(freq, length, rng):
    n = n_of(length)
    # Two detuned saws through a filter that opens with the note: a bright horn attack.
    a = osc(n, lambda t: freq * 1.003, "saw")
    b = osc(n, lambda t: freq * 0.997, "saw")
    swell = env(n, 0.03, 1.2, hold=0.05, release=0.06)
    tone = lowpass(mix(a, b), lambda i: 600 + 3200 * min(1.0, i / n_of(0.06)) * math.exp(-i / RATE * 2))
    return mul(tone, swell)


def snare(rng, length=0.18, amp=1.0):
    n = n_of(length)
    rattle = mul(bandpass(noise(n, rng), 3200, 0.8), env(n, 0.001, 22))
    skin = mul(osc(n, lambda t: 190 - 120 * t), env(n, 0.001, 30))
    return gain(mix(rattle, gain(skin, 0.6)), amp)


def timpani(freq, rng, length=0.9, amp=1.0):
    n = n_of(length)
    head = mul(osc(n, lambda t: freq * (1 + 0.25 * math.exp(-t * 25))), env(n, 0.002, 4))
    hit = mul(lowpass(noise(n, rng), 500), env(n, 0.001, 30))
    return gain(mix(head, gain(hit, 0.5)), amp)


def place(out, part, at_seconds):
    at = n_of(at_seconds)
    for i, v in enumerate(part):
        if at + i < len(out):
            out[at + i] += v


def win(rng):
    out = [0.0] * n_of(2.4)
    # A short march: a snare pick-up, then a rising horn call onto a held chord.
    for k, t in enumerate([0.0, 0.08, 0.16]):
        place(out, snare(rng, amp=0.5 + 0.2 * k), t)
    for f, t, d in [(392, 0.24, 0.18), (523, 0.42, 0.18), (659, 0.60, 0.18), (784, 0.78, 1.4)]:
        place(out, brass(f, d, rng), t)
    for f in (523, 659):
        place(out, gain(brass(f, 1.4, rng), 0.6), 0.78)
    place(out, timpani(98, rng, amp=1.2), 0.78)
    place(out, snare(rng, 0.4, 0.6), 0.78)
    return soft_clip(echo(out, 0.13, 0.25, 3), 1.2)


def lose(rng):
    out = [0.0] * n_of(2.6)
    for f, t, d in [(392, 0.0, 0.4), (370, 0.4, 0.4), (349, 0.8, 0.4), (294, 1.2, 1.3)]:
        place(out, brass(f, d, rng), t)
        place(out, gain(brass(f / 2, d, rng), 0.5), t)
    place(out, timpani(73, rng, 1.4, 1.3), 1.2)
    n = len(out)
    wind = mul(lowpass(noise(n, rng), 400), env(n, 0.8, 0.6))
    return soft_clip(mix(out, gain(wind, 0.25)), 1.2)


def menu_music(rng):
    """Eight bars of a slow march in D minor: timpani and a brushed snare under a string pad
    and a low horn line. 84 beats a minute, 4 beats a bar."""
    beat = 60 / 84
    bars = 8
    length = bars * 4 * beat
    total = n_of(length)
    out = [0.0] * (total + n_of(2.0))
    chords = [(146.8, 174.6, 220.0), (116.5, 146.8, 174.6), (130.8, 164.8, 196.0), (110.0, 138.6, 164.8)]
    for bar in range(bars):
        chord = chords[bar % 4]
        start = bar * 4 * beat
        # The pad: detuned saws, slow to swell, filtered dark.
        pad_len = 4 * beat + 0.6
        for f in chord:
            n = n_of(pad_len)
            voice = mix(osc(n, lambda t, f=f: f * 1.004, "saw"), osc(n, lambda t, f=f: f * 0.996, "saw"))
            voice = mul(lowpass(voice, 900), env(n, 0.9, 0.25, release=0.6))
            place(out, gain(voice, 0.12), start)
        # Bass on the root.
        n = n_of(4 * beat)
        bass = mul(osc(n, lambda t, f=chord[0]: f / 2, "triangle"), env(n, 0.02, 0.5, release=0.2))
        place(out, gain(bass, 0.35), start)
        # Timpani on one and three, a soft snare roll on four.
        place(out, timpani(chord[0] / 2, rng, amp=0.55), start)
        place(out, timpani(chord[0] / 2, rng, amp=0.35), start + 2 * beat)
        for k in range(4):
            place(out, snare(rng, 0.12, 0.08 + 0.04 * k), start + 3 * beat + k * beat / 4)
        # The horn line, every other bar.
        if bar % 2 == 1:
            for k, f in enumerate([chord[2], chord[1], chord[0] * 2]):
                place(out, gain(brass(f, beat * 0.9, rng), 0.22), start + k * beat * 1.25)
    return wrap_loop(echo(out, beat / 2, 0.2, 2), total)


def main():
    rng = random.Random(1207)
    write("click", click(rng), 0.7)
    write("shoot_1", shoot(rng, 260, 0.42))
    write("shoot_2", shoot(rng, 210, 0.38))
    write("explosion_1", explosion(rng, 1.3, 70))
    write("explosion_2", explosion(rng, 1.1, 55))
    write("engine_idle", engine(rng, 34, 10, 0.5, 0.35), 0.6)
    write("engine_move", engine(rng, 52, 14, 0.5, 0.55), 0.7)
    write("brick_break", brick_break(rng))
    write("metal_1", metal(rng, 940, 0.6))
    write("metal_2", metal(rng, 1130, 0.55))
    write("armor", armor(rng))
    write("bonus_appear", bonus_appear(rng), 0.75)
    write("bonus_collect", bonus_collect(rng), 0.75)
    write("win", win(rng))
    write("lose", lose(rng))
    write("menu_music", menu_music(rng), 0.6)


if __name__ == "__main__":
    main()
