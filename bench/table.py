#!/usr/bin/env python3
"""Runs every benchmark program beside its peer and the dedicated server, then prints one table of ratios.

    table.py BUILD_DIR [--min-time SECONDS]

A ratio is our time over theirs: below 1 is faster. Each program checks first that both sides got the same answers,
and times nothing when they differ; the table then says so and the script fails.
"""
import json
import math
import os
import platform
import select
import socket
import subprocess
import sys
import tempfile
import time

TICK = 1 / 72

# What the player does while the demo is recorded: walks the sample's first level, turning, for twenty seconds.
RECORDING = """record timedemo start
defer 3 "+forward; +left"
defer 5 "-forward"
defer 9 "+forward"
defer 11 "-forward; -left; +right"
defer 25 "stop; quit"
"""
SCREEN = "1280x720x24"
# The libraries of the GL driver, as perf names them; code that the driver compiles at run time is "[JIT] tid N".
DRIVER = ("swrast_dri.so", "libLLVM", "libgallium", "libGLX_mesa", "libglapi", "libGLdispatch", "[JIT]")

# The rows: a program, its benchmarks' row names, the peer and the reach.
PROGRAMS = [
    ("bench_script", "Lua 5.4, same algorithms"),
    ("bench_traces", "Bullet btBvhTriangleMeshShape"),
    ("bench_packs", "PhysicsFS"),
    ("bench_mixing", "OpenAL Soft loopback device"),
    ("bench_tick", None),
]
REACH = {
    "bench_script": "geometric mean at most 1.0x (aim 0.5x)",
    "bench_traces": "at most 1.0x",
    "bench_packs": "at most 1.0x",
    "bench_mixing": "at most 1.0x",
}


def run_program(build, name, min_time):
    """What the program timed, by row and side, in seconds a run; None when its answers differed."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="offscreen")
        result = subprocess.run([os.path.join(build, "bench", name), f"--benchmark_min_time={min_time}",
                                 f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        sys.stderr.write(result.stderr)
        if result.returncode != 0:
            return None
        report = json.load(open(out.name))
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}
    rows = {}
    for bench in report["benchmarks"]:
        row, side = bench["name"].rsplit("/", 1)
        rows.setdefault(row, {})[side] = bench["real_time"] * scale[bench["time_unit"]]
    return rows


def seconds(value):
    if value >= 1:
        return f"{value:.2f} s"
    if value >= 1e-3:
        return f"{value * 1e3:.2f} ms"
    return f"{value * 1e6:.0f} µs"


def dedicated_server(build):
    """Seconds from the start of the real program until its first tick, and its resident size then, in MB."""
    program = os.path.join(build, "grimhollow")
    with tempfile.TemporaryDirectory() as userdir:
        start = time.monotonic()
        server = subprocess.Popen([program, "-dedicated", "-basedir", os.path.join(build, "sample"), "-userdir", userdir,
                                   "-ip", "127.0.0.1", "-port", str(free_port()), "+map", "arena"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            first = first_tick(server, start)
            time.sleep(1)
            resident = resident_mb(server.pid)
            server.stdin.write(b"quit\n")
            server.stdin.flush()
            server.wait(timeout=10)
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
    return first, resident


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def first_tick(server, start, limit=20):
    """Asks for the level's time until it has moved on from the first answer."""
    seen, began = b"", None
    while time.monotonic() - start < limit:
        server.stdin.write(b"prvm_global server time\n")
        server.stdin.flush()
        ready, _, _ = select.select([server.stdout], [], [], 0.002)
        if ready:
            seen += os.read(server.stdout.fileno(), 65536)
        for line in seen.decode(errors="replace").splitlines():
            words = line.split()
            if len(words) == 2 and words[0] == "time:":
                try:
                    value = float(words[-1])
                except ValueError:
                    continue
                began = value if began is None else began
                if value > began:
                    return time.monotonic() - start
        if server.poll() is not None:
            raise RuntimeError("the server ended: " + seen.decode(errors="replace")[-2000:])
    raise RuntimeError("no tick within %d s: %s" % (limit, seen.decode(errors="replace")[-2000:]))


def resident_mb(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return float("nan")


def run_client(build, userdir, arguments, perf_data=None):
    """Runs the client under a screen of its own, with no sound; returns what it printed."""
    command = [os.path.join(build, "grimhollow"), "-basedir", os.path.join(build, "sample"), "-userdir", userdir]
    if perf_data:
        command = ["perf", "record", "-q", "-F", "999", "-o", perf_data, "--"] + command
    result = subprocess.run(["xvfb-run", "-a", "-s", f"-screen 0 {SCREEN}", "env", "SDL_AUDIODRIVER=dummy"] + command +
                            arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=900)
    return result.stdout.decode(errors="replace")


def cpu_shares(perf_data):
    """The share of the samples in each library, by name."""
    report = subprocess.run(["perf", "report", "-i", perf_data, "--sort", "dso", "--stdio"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True).stdout
    shares = {}
    for line in report.splitlines():
        words = line.split(None, 1)
        if len(words) == 2 and words[0].endswith("%") and not line.startswith("#"):
            shares[words[1].strip()] = shares.get(words[1].strip(), 0) + float(words[0][:-1])
    return shares


def timedemo_rows(build):
    """Records a demo of the sample, plays it back as fast as it goes with real-time lights off and on, and splits
    each run's CPU time between the engine's own code and the GL driver."""
    rows = []
    with tempfile.TemporaryDirectory() as userdir:
        os.makedirs(os.path.join(userdir, "ky1"))
        with open(os.path.join(userdir, "ky1", "record.cfg"), "w") as script:
            script.write(RECORDING)
        run_client(build, userdir, ["+exec", "record.cfg"])
        if not os.path.exists(os.path.join(userdir, "ky1", "timedemo.dem")):
            raise RuntimeError("no demo was recorded")
        for lights in (0, 1):
            perf_data = os.path.join(userdir, f"lights{lights}.perf")
            # The word after -benchmark is the demo's name.
            printed = run_client(build, userdir, ["-benchmark", "timedemo", "+r_shadow_realtime_world", str(lights)],
                                 perf_data)
            result = next((line for line in printed.splitlines() if " frames " in line and " fps" in line), None)
            if not result:
                raise RuntimeError("the timedemo printed no result: " + printed[-500:])
            frames, taken = int(result.split()[0]), float(result.split()[2])
            shares = cpu_shares(perf_data)
            ours = shares.get("grimhollow", 0)
            driver = sum(share for name, share in shares.items() if name.startswith(DRIVER))
            rows.append(f"| `timedemo` of the sample, real-time lights {'on' if lights else 'off'}: {frames} frames at "
                        f"{frames / taken:.1f} fps, {seconds(taken / frames)} each, {driver:.0f}% of the CPU time in "
                        f"the GL driver | the frame's whole CPU time | {ours:.1f}% | 15% | {ours / 15:.2f}x | "
                        f"the engine's own code at most 15% |")
    return rows


def machine():
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")),
                 platform.processor())
    return f"{os.cpu_count()} cores (nproc {len(os.sched_getaffinity(0))}), {model}"


def main():
    build = sys.argv[1]
    min_time = sys.argv[sys.argv.index("--min-time") + 1] if "--min-time" in sys.argv else "1"
    lines = [f"Machine: {machine()}. Ratios are our time over theirs, measured in the same run.", "",
             "| work | against | ours | theirs | ratio | reach |", "|---|---|---|---|---|---|"]
    failed = False
    for name, peer in PROGRAMS:
        rows = run_program(build, name, min_time)
        if rows is None:
            lines.append(f"| {name} | {peer or ''} | | | answers differ | |")
            failed = True
            continue
        if name == "bench_tick":
            full, quarter = rows["server tick, 2000 entities"]["ours"], rows["server tick, 500 entities"]["ours"]
            lines.append(f"| server tick, 64 players, 2,000 moving entities | the tick, 1/72 s | {seconds(full)} | "
                         f"{seconds(TICK)} | {full / TICK:.2f}x | inside the tick on one core |")
            lines.append(f"| the same | itself with 500 entities | {seconds(full)} | {seconds(quarter)} | "
                         f"{full / quarter:.2f}x | at most 5x for 4x the entities |")
            continue
        ratios = []
        for row, sides in rows.items():
            ratio = sides["ours"] / sides["theirs"]
            ratios.append(ratio)
            lines.append(f"| {row} | {peer} | {seconds(sides['ours'])} | {seconds(sides['theirs'])} | "
                         f"{ratio:.2f}x | {REACH[name] if name != 'bench_script' else ''} |")
        if name == "bench_script":
            mean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
            lines.append(f"| script machine, geometric mean | {peer} | | | {mean:.2f}x | {REACH[name]} |")
    try:
        first, resident = dedicated_server(build)
        lines.append(f"| dedicated server on the sample: first tick | start of the program | {seconds(first)} | 0.2 s | "
                     f"{first / 0.2:.2f}x | within 0.2 s |")
        lines.append(f"| dedicated server on the sample: resident size | | {resident:.1f} MB | 40 MB | "
                     f"{resident / 40:.2f}x | under 40 MB |")
    except (OSError, RuntimeError) as error:
        lines.append(f"| dedicated server on the sample | | | | did not run: {str(error)[:200]} | |")
        failed = True
    try:
        lines += timedemo_rows(build)
    except (OSError, RuntimeError, subprocess.TimeoutExpired) as error:
        lines.append(f"| `timedemo` of the sample | | | | did not run: {str(error)[:200]} | |")
        failed = True
    print("\n".join(lines))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
