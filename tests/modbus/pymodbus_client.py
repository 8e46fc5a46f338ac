#!/usr/bin/python3
"""One pymodbus client session for the station's tests, one request per argument:
   coils:ADDR:COUNT  inputs:ADDR:COUNT  registers:ADDR:COUNT  holding:ADDR:COUNT
   write:ADDR:0|1    writes:ADDR:BITS (e.g. writes:12:101)
Prints one line per request: the values read, "ok" for a write, "exception N", or
"disconnected" when the connection is gone."""

import argparse
import sys

from pymodbus.client import ModbusTcpClient
from pymodbus.exceptions import ConnectionException
from pymodbus.pdu import ExceptionResponse


def request(client, unit, text):
    kind, address, rest = text.split(":")
    address = int(address)
    if kind == "coils":
        reply = client.read_coils(address, int(rest), slave=unit)
    elif kind == "inputs":
        reply = client.read_discrete_inputs(address, int(rest), slave=unit)
    elif kind == "registers":
        reply = client.read_input_registers(address, int(rest), slave=unit)
    elif kind == "holding":
        reply = client.read_holding_registers(address, int(rest), slave=unit)
    elif kind == "write":
        reply = client.write_coil(address, rest == "1", slave=unit)
    elif kind == "writes":
        reply = client.write_coils(address, [bit == "1" for bit in rest], slave=unit)
    else:
        raise SystemExit(f"unknown request {text}")
    if isinstance(reply, ExceptionResponse):
        return f"exception {reply.exception_code}"
    if reply.isError():
        return "disconnected"
    if kind in ("coils", "inputs"):
        return " ".join(str(int(bit)) for bit in reply.bits[: int(rest)])
    if kind in ("registers", "holding"):
        return " ".join(str(word) for word in reply.registers)
    return "ok"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("port", type=int)
    parser.add_argument("--unit", type=int, default=1)
    parser.add_argument("--source", help="the address to connect from")
    parser.add_argument("requests", nargs="+")
    arguments = parser.parse_args()
    client = ModbusTcpClient(
        arguments.host, port=arguments.port, timeout=3, retries=0,
        source_address=(arguments.source, 0) if arguments.source else None)
    if not client.connect():
        print("disconnected")
        return 1
    for text in arguments.requests:
        try:
            print(request(client, arguments.unit, text), flush=True)
        except ConnectionException:
            print("disconnected", flush=True)
            return 1
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
