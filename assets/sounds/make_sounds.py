#!/usr/bin/env python3
"""Writes the game's sound clips as small mono 16-bit WAV files next to this script.

The clips are synthesised, not recorded, so they can be regenerated exactly:
    python3 assets/sounds/make_sounds.py
Loop clips (engine_idle, engine_move) hold a whole number of periods of every tone they
contain, so they repeat without a click.
"""
import math
import os
import random
import struct
import wave

RATE = 22050
HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, samples):
    peak = max(1e-9, max(abs(s) for s in samples))
    scale = 0.9 / peak if peak > 0.9 else 1.0
    frames = b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s * scale)) * 32767)) for s in samples)
    with wave.open(os.path.join(HERE, name + ".wav"), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


def seconds(t):
    return int(t * RATE)


def envelope(i, n, attack=0.005, decay=4.0):
    t = i / RATE
    a = min(1.0, t / attack) if attack > 0 else 1.0
    return a * math.exp(-decay * t / (n / RATE))


def tone(freq_at, duration, decay=4.0, shape=math.sin, gain=1.0):
    n = seconds(duration)
    out, phase = [], 0.0
    for i in range(n):
        phase += 2 * math.pi * freq_at(i / n) / RATE
        out.append(gain * shape(phase) * envelope(i, n, decay=decay))
    return out


def noise(duration, rng, decay=4.0, smooth=0.0, gain=1.0):
    n = seconds(duration)
    out, last = [], 0.0
    for i in range(n):
        last = smooth * last + (1 - smooth) * rng.uniform(-1, 1)
        out.append(gain * last * envelope(i, n, attack=0.002, decay=decay))
    return out


def mix(*parts):
    n = max(len(p) for p in parts)
    return [sum(p[i] for p in parts if i < len(p)) for i in range(n)]


def square(phase):
    return 1.0 if math.sin(phase) >= 0 else -1.0


def notes(freqs, each, shape=square, gain=0.5):
    out = []
    for f in freqs:
        out += tone(lambda _t, f=f: f, each, decay=3.0, shape=shape, gain=gain)
    return out


def loop(freqs_and_gains, duration, rng, rumble=0.0):
    # Every tone gets a whole number of periods in the clip, so the loop seam is silent.
    n = seconds(duration)
    tones = [(round(f * duration) / duration, g) for f, g in freqs_and_gains]
    base = [sum(g * math.sin(2 * math.pi * f * i / RATE) for f, g in tones) for i in range(n)]
    # Periodic rumble: a fixed noise cycle repeated, so it loops too.
    cycle = [rng.uniform(-1, 1) for _ in range(seconds(0.01))]
    return [b + rumble * cycle[i % len(cycle)] for i, b in enumerate(base)]


def main():
    rng = random.Random(1207)
    write("click", tone(lambda t: 1800 - 800 * t, 0.03, decay=6.0, gain=0.6))
    write("shoot_1", mix(noise(0.25, rng, decay=9.0, smooth=0.3), tone(lambda t: 320 - 200 * t, 0.25, decay=7.0)))
    write("shoot_2", mix(noise(0.22, rng, decay=10.0, smooth=0.5), tone(lambda t: 260 - 150 * t, 0.22, decay=8.0)))
    write("explosion_1", mix(noise(0.9, rng, decay=5.0, smooth=0.85, gain=1.2), tone(lambda t: 70 - 30 * t, 0.9, decay=4.0)))
    write("explosion_2", mix(noise(0.8, rng, decay=6.0, smooth=0.9, gain=1.2), tone(lambda t: 55 - 20 * t, 0.8, decay=5.0)))
    write("engine_idle", loop([(55, 0.5), (110, 0.25), (165, 0.1)], 0.5, rng, rumble=0.15))
    write("engine_move", loop([(80, 0.5), (160, 0.3), (240, 0.15)], 0.5, rng, rumble=0.25))
    write("brick_break", noise(0.3, rng, decay=7.0, smooth=0.6))
    write("metal_1", mix(tone(lambda t: 1250, 0.25, decay=8.0, gain=0.6), tone(lambda t: 2710, 0.25, decay=10.0, gain=0.3)))
    write("metal_2", mix(tone(lambda t: 1480, 0.22, decay=9.0, gain=0.6), tone(lambda t: 3150, 0.22, decay=11.0, gain=0.3)))
    write("armor", mix(tone(lambda t: 600 - 200 * t, 0.15, decay=6.0, shape=square, gain=0.4), noise(0.15, rng, decay=9.0, gain=0.4)))
    write("bonus_appear", notes([660, 880, 990], 0.08))
    write("bonus_collect", notes([784, 988, 1175, 1568], 0.07))
    write("win", notes([523, 659, 784, 1047, 784, 1047], 0.14))
    write("lose", notes([392, 370, 349, 262], 0.22))


if __name__ == "__main__":
    main()
