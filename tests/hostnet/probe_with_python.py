"""probe_with_python.py IP DEVICE_MAC: the Python package's address check,
printing what hostnet_probe prints, so that one script checks both."""

import sys

from qmnio import address_check

try:
    address_check.probe_address(sys.argv[1], sys.argv[2])
    print("free")
except address_check.AddressInUseError as error:
    print(f"in use by {error.holder}")
except address_check.AddressCheckError as error:
    print(f"failed: {error}")
