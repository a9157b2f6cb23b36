#!/usr/bin/env python3
"""Static checks of Qm_AddrTool.exe, without running it.

  check_pe.py PROGRAM x64|x86

- a GUI-subsystem program for the given architecture;
- it imports from Qm_Nio.dll exactly the ordinals 16, 17, 21 and 24, none of
  them by name, and needs no DLL beyond Qm_Nio.dll and the system's own;
- its resources, all in Japanese (0x0411): dialog 102 as an extended dialog
  template, parsed field by field and compared with the values below; icon
  128 with a 32 x 32 and a 16 x 16 image of 16 colours; a version record
  1.0.0.1.

The expected values are written out here on their own rather than taken from
the table the program is built from, so that a wrong table is caught too.
"""
import struct
import sys

import pefile

JAPANESE = 0x0411
RT_ICON, RT_DIALOG, RT_GROUP_ICON, RT_VERSION = 3, 5, 14, 16
BUTTON, EDIT, STATIC = 0x0080, 0x0081, 0x0082

# Visible child; the kinds' own bits; the further styles.
CHILD_VISIBLE = 0x50000000
GROUP_BOX = CHILD_VISIBLE | 0x0007 | 0x0300                      # BS_GROUPBOX, BS_CENTER
PUSH_BUTTON = CHILD_VISIBLE | 0x00010000                         # BS_PUSHBUTTON, WS_TABSTOP
EDIT_FIELD = CHILD_VISIBLE | 0x00800000 | 0x00010000 | 0x0080    # WS_BORDER, WS_TABSTOP, ES_AUTOHSCROLL
LABEL = CHILD_VISIBLE | 0x00020000                               # SS_LEFT, WS_GROUP
LOG_PANE = EDIT_FIELD | 0x0004 | 0x00200000                      # ES_MULTILINE, WS_VSCROLL

DIALOG = {
    "style": 0x90C800C0,
    "ex_style": 0x00040000,
    "rect": (0, 0, 319, 262),
    "caption": "QMシリーズ：IPアドレス設定ユーティリティ",
    "font": (9, 0, 0, 1, "ＭＳ Ｐゴシック"),
}

# id, class, text, x, y, width, height, style; in template order.
CONTROLS = [
    (-1, BUTTON, "DLLバージョンの読み出し", 5, 5, 310, 50, GROUP_BOX),
    (1000, BUTTON, "DLLバージョンの読み出し", 10, 35, 145, 15, PUSH_BUTTON),
    (1001, EDIT, "", 164, 37, 146, 12, EDIT_FIELD),
    (-1, STATIC, "DLL Version", 216, 28, 40, 8, LABEL),
    (-1, BUTTON, "QMデバイスのIPアドレスを確認する", 5, 60, 310, 65, GROUP_BOX),
    (1002, BUTTON, "IP読み出し", 10, 105, 145, 15, PUSH_BUTTON),
    (1003, EDIT, "", 165, 80, 145, 12, EDIT_FIELD),
    (-1, STATIC, "MAC アドレス", 215, 70, 40, 8, LABEL),
    (-1, STATIC, "現在のIPアドレス", 210, 95, 55, 8, LABEL),
    (1004, EDIT, "", 165, 107, 145, 12, EDIT_FIELD),
    (-1, BUTTON, "QMデバイスのIPアドレスを変更する", 5, 130, 310, 65, GROUP_BOX),
    (1005, BUTTON, "IP書き込み", 165, 175, 145, 15, PUSH_BUTTON),
    (1006, EDIT, "", 165, 150, 145, 12, EDIT_FIELD),
    (-1, STATIC, "新IPアドレス", 215, 140, 40, 8, LABEL),
    (-1, STATIC, "新しいIPアドレスに修正してください", 15, 152, 135, 8, LABEL),
    (-1, STATIC, "新しいIPアドレスを書き込みします", 15, 178, 135, 8, LABEL),
    (1007, EDIT, "", 5, 200, 310, 55, LOG_PANE),
]

# The system's own DLLs that the program may need besides the library; a
# compiler runtime DLL here would keep it from starting on a plain PC.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll"}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


class Reader:
    """Little-endian fields of a resource, read in order."""

    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def align(self, boundary):
        self.at += -self.at % boundary

    def text(self):
        end = self.at
        while self.data[end:end + 2] != b"\0\0":
            end += 2
        value = self.data[self.at:end].decode("utf-16-le")
        self.at = end + 2
        return value

    def name_or_ordinal(self):
        """An empty name, 0xFFFF and an ordinal, or a UTF-16 text."""
        first = struct.unpack_from("<H", self.data, self.at)[0]
        if first == 0xFFFF:
            self.at += 2
            return self.take("H")
        return self.text()


def resources(pe):
    """{(type, id): [(language, data)]} for every resource."""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in kind.directory.entries:
            for language in entry.directory.entries:
                rva, size = language.data.struct.OffsetToData, language.data.struct.Size
                found.setdefault((kind.id, entry.id), []).append((language.id, pe.get_data(rva, size)))
    return found


def only_japanese(found, key, what):
    versions = found.get(key, [])
    if not check(len(versions) == 1, f"{what}: expected one resource, found {len(versions)}"):
        return None
    language, data = versions[0]
    check(language == JAPANESE, f"{what}: language {language:#06x}, expected {JAPANESE:#06x}")
    return data


def check_dialog(data):
    r = Reader(data)
    version, signature, help_id, ex_style, style, count = r.take("HHIIIH")
    check((version, signature) == (1, 0xFFFF), "dialog 102 is not an extended dialog template")
    check(help_id == 0, f"dialog help id {help_id}")
    check(style == DIALOG["style"], f"dialog style {style:#010x}, expected {DIALOG['style']:#010x}")
    check(ex_style == DIALOG["ex_style"], f"dialog extended style {ex_style:#010x}")
    rect = r.take("hhhh")
    check(rect == DIALOG["rect"], f"dialog placed at {rect}, expected {DIALOG['rect']}")
    menu, window_class, caption = r.name_or_ordinal(), r.name_or_ordinal(), r.text()
    check(menu in ("", 0), f"dialog has a menu: {menu!r}")
    check(window_class in ("", 0), f"dialog has its own window class: {window_class!r}")
    check(caption == DIALOG["caption"], f"caption {caption!r}")
    font = r.take("HHBB") + (r.text(),)
    check(font == DIALOG["font"], f"font (points, weight, italic, charset, face) {font}, expected {DIALOG['font']}")
    if not check(count == len(CONTROLS), f"{count} controls, expected {len(CONTROLS)}"):
        return
    for number, expected in enumerate(CONTROLS, 1):
        r.align(4)
        help_id, ex_style, style = r.take("III")
        x, y, width, height = r.take("hhhh")
        control_id = r.take("i")
        control_class, text = r.name_or_ordinal(), r.name_or_ordinal()
        extra = r.take("H")
        r.at += extra
        text = "" if text == 0 else text
        got = (control_id, control_class, text, x, y, width, height, style)
        check(got == expected, f"control #{number}: {got!r}\n    expected {expected!r}")
        check((help_id, ex_style, extra) == (0, 0, 0),
              f"control #{number}: help id {help_id}, extended style {ex_style:#x}, {extra} extra bytes")


def check_icon(found, group_data):
    r = Reader(group_data)
    reserved, kind, count = r.take("HHH")
    check((reserved, kind) == (0, 1), "icon 128 is not an icon group")
    sizes = set()
    for _ in range(count):
        width, height, colours, _reserved, planes, bits, size, icon_id = r.take("BBBBHHIH")
        sizes.add((width, height))
        check((colours, bits) == (16, 4), f"icon image {width}x{height}: {colours} colours, {bits} bits")
        image = only_japanese(found, (RT_ICON, icon_id), f"icon image {icon_id}")
        if image is None:
            continue
        header_size, dib_width, dib_height, _planes, dib_bits = struct.unpack_from("<IiiHH", image)
        check((header_size, dib_width, dib_height, dib_bits) == (40, width, 2 * height, 4),
              f"icon image {icon_id} holds a {dib_width}x{dib_height // 2} picture of {dib_bits} bits")
    check(sizes == {(32, 32), (16, 16)}, f"icon 128 sizes {sorted(sizes)}, expected 32x32 and 16x16")


def check_version(pe):
    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS) == (0x00010000, 0x00000001), "file version is not 1.0.0.1")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (0x00010000, 0x00000001),
          "product version is not 1.0.0.1")
    check(fixed.FileType == 1, f"file type {fixed.FileType}, expected an application")
    strings = {}
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            check(table.LangID.lower() == b"041103a4", f"version strings in {table.LangID}, expected 041103a4")
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    check(strings.get("FileVersion") == "1.0.0.1", f"version text {strings.get('FileVersion')!r}")
    check(strings.get("ProductVersion") == "1.0.0.1", f"product version text {strings.get('ProductVersion')!r}")


def check_imports(pe):
    library = [entry for entry in pe.DIRECTORY_ENTRY_IMPORT if entry.dll.decode().lower() == "qm_nio.dll"]
    if check(len(library) == 1, "the program does not import from Qm_Nio.dll exactly once"):
        imports = library[0].imports
        check(all(i.import_by_ordinal and i.name is None for i in imports),
              "a Qm_Nio.dll import by name: " + ", ".join(str(i.name) for i in imports if i.name))
        ordinals = sorted(i.ordinal for i in imports if i.import_by_ordinal)
        check(ordinals == [16, 17, 21, 24], f"imported ordinals {ordinals}, expected [16, 17, 21, 24]")
    others = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT} - {"qm_nio.dll"}
    check(others <= SYSTEM_DLLS, f"needs DLLs beyond the system's: {sorted(others - SYSTEM_DLLS)}")
    delayed = getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])
    check(not delayed, "the program delay-loads a DLL: " + ", ".join(e.dll.decode() for e in delayed))


def main():
    path, architecture = sys.argv[1], sys.argv[2]
    pe = pefile.PE(path)
    machine = {"x64": 0x8664, "x86": 0x014C}[architecture]
    check(pe.FILE_HEADER.Machine == machine, f"machine {pe.FILE_HEADER.Machine:#06x}, expected {machine:#06x}")
    check(pe.OPTIONAL_HEADER.Subsystem == 2, f"subsystem {pe.OPTIONAL_HEADER.Subsystem}, expected 2 (GUI)")
    check_imports(pe)
    found = resources(pe)
    for (kind, _), versions in found.items():
        for language, _ in versions:
            check(language == JAPANESE, f"a resource of type {kind} in language {language:#06x}")
    dialog = only_japanese(found, (RT_DIALOG, 102), "dialog 102")
    if dialog is not None:
        check_dialog(dialog)
    group = only_japanese(found, (RT_GROUP_ICON, 128), "icon 128")
    if group is not None:
        check_icon(found, group)
    if only_japanese(found, (RT_VERSION, 1), "version record") is not None:
        check_version(pe)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{path}: {'ok' if not failures else str(len(failures)) + ' failures'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
