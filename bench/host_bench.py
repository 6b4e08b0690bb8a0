#!/usr/bin/env python3
"""One conversion from text in to the result out, through the qvcpu package and ctypes.

The ctypes side is what a Python host writes without the package: a CString made from the
same text (a malloc'ed NUL-terminated UTF-16 copy), the request's six words, the call of
DeviceConvert kind 0 and the outputs read back. Both sides use one HVP object each and
the same plug-in. Prints nanoseconds per call (the best of several rounds) and the ratio.

convert_many is timed over whole lists, in designations a second: it converts a batch of
lines in one call into the extension.

Usage: PYTHONPATH=build/dev/python /usr/bin/python3 bench/host_bench.py [--plugin PATH]
       [--calls N]
"""

import argparse
import ctypes
import os
import sys
import timeit

import qvcpu

CORPUS_SINGLE = ["D100"]
CORPUS_MIXED = ["D100", "d100", "X1F0", "M8191", "W1FF", "SD100", "U3E0\\G10", "D116479",
                "K4M0", "D100.F", "Q100", "X1F"]


class Devcode(ctypes.LittleEndianStructure):
    _pack_ = 1
    _fields_ = [("device_code", ctypes.c_uint8), ("extension_code", ctypes.c_uint8),
                ("number", ctypes.c_uint32), ("extension_number", ctypes.c_uint32)]


class Request(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_uint32), ("arguments", ctypes.POINTER(ctypes.c_void_p))]


def ctypes_converter(path):
    plugin = ctypes.CDLL(path)
    libc = ctypes.CDLL(None)
    libc.malloc.restype = ctypes.c_void_p
    libc.malloc.argtypes = [ctypes.c_size_t]
    libc.free.argtypes = [ctypes.c_void_p]
    plugin.CommunicationCPUHVP.restype = ctypes.c_void_p
    plugin.DeviceConvert.restype = ctypes.c_uint32
    plugin.DeviceConvert.argtypes = [ctypes.c_void_p, ctypes.POINTER(Request)]
    plugin.DeleteCPU.argtypes = [ctypes.c_void_p]
    cpu = plugin.CommunicationCPUHVP()

    def convert(text):
        data = text.encode("utf-16-le") + b"\0\0"
        buffer = libc.malloc(len(data))
        ctypes.memmove(buffer, data, len(data))
        cstring = ctypes.c_void_p(buffer)  # a CString is one pointer to its text
        record = Devcode()
        count = ctypes.c_int32(1)
        size = ctypes.c_uint32(0)
        number = ctypes.c_uint32(0)
        words = (ctypes.c_void_p * 6)(None, ctypes.addressof(cstring), ctypes.addressof(record),
                                      ctypes.addressof(count), ctypes.addressof(size),
                                      ctypes.addressof(number))
        request = Request(0, words)
        code = plugin.DeviceConvert(cpu, ctypes.byref(request))
        libc.free(cstring.value)
        if code == 0:
            return code, bytes(record), number.value, size.value, count.value
        return code, None, None, None, None

    return convert, lambda: plugin.DeleteCPU(cpu)


def per_call_ns(function, corpus, calls, rounds=7):
    texts = (corpus * (calls // len(corpus) + 1))[:calls]

    def run():
        for text in texts:
            function(text)

    return min(timeit.repeat(run, number=1, repeat=rounds)) / calls * 1e9


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plugin", default=os.environ.get("QVCPU_PLUGIN"))
    parser.add_argument("--calls", type=int, default=100000)
    args = parser.parse_args()
    plugin = qvcpu.Plugin(args.plugin)
    cpu = plugin.cpu("hvp")
    raw, close = ctypes_converter(plugin.path)

    def package(text):
        try:
            return cpu.convert(text)
        except qvcpu.Refused as refused:
            return refused.answer

    many = lambda texts: list(cpu.convert_many(texts))  # noqa: E731
    print(f"plug-in: {plugin.path}")
    print(f"{'corpus':8} {'ctypes':>10} {'qvcpu':>10} {'ratio':>7} {'convert_many':>13}")
    for name, corpus in (("D100", CORPUS_SINGLE), ("mixed", CORPUS_MIXED)):
        t_raw = per_call_ns(raw, corpus, args.calls)
        t_pkg = per_call_ns(package, corpus, args.calls)
        texts = (corpus * (args.calls // len(corpus) + 1))[:args.calls]
        t_many = min(timeit.repeat(lambda: many(texts), number=1, repeat=7)) / args.calls * 1e9
        print(f"{name:8} {t_raw:8.0f}ns {t_pkg:8.0f}ns {t_pkg / t_raw:7.2f} {t_many:11.0f}ns"
              f"  ({1e9 / t_many:,.0f} designations a second)")
    close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
