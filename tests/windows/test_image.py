"""What the Windows programs carry in their images, read back from the built
.exe files and compared with the files they were made from: the application
manifest, the icon, the payloads, the version resource; that the images
are lean and carry no link time; and that any 64-bit Windows from Windows 7
on starts them as they are (imports, subsystem, loader flags).

Environment: TAVRIN_SOURCE_DIR, TAVRIN_PAYLOAD_DIR, TAVRIN_VERSION ("1.0"),
GOTHIC_EXE, CONSOLE_EXE."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import pe_image
from pe_image import RT_GROUP_ICON, RT_ICON, RT_MANIFEST, RT_VERSION

SOURCE = os.environ["TAVRIN_SOURCE_DIR"]
PAYLOADS = os.environ["TAVRIN_PAYLOAD_DIR"]
VERSION = tuple(int(part) for part in os.environ["TAVRIN_VERSION"].split("."))
PROGRAMS = {
    "gothic_gen": {"exe": os.environ["GOTHIC_EXE"], "payloads": [101, 102],
                   "en": "Tavrin Gothic font generator",
                   "ja": "Tavrin Gothic フォント生成プログラム"},
    "console_gen": {"exe": os.environ["CONSOLE_EXE"], "payloads": [103],
                    "en": "Tavrin Console font generator",
                    "ja": "Tavrin Console フォント生成プログラム"},
}
ENGLISH_US = 1033
MANIFEST = os.path.join(SOURCE, "platform", "win32", "application.manifest")
ICON = os.path.join(SOURCE, "platform", "win32", "tavrin.ico")
# The program without its payloads may take this many bytes.
LEAN_LIMIT = 260_000


def read(path):
    with open(path, "rb") as file:
        return file.read()


def image(program):
    return pe_image.read_image(PROGRAMS[program]["exe"])


class ManifestTest(unittest.TestCase):
    def test_each_program_embeds_the_manifest_as_resource_24_1(self):
        expected = read(MANIFEST)
        for program in PROGRAMS:
            with self.subTest(program=program):
                resources = image(program).resources()
                manifests = {key: data for key, data in resources.items() if key[0] == RT_MANIFEST}
                self.assertEqual(list(manifests), [(RT_MANIFEST, 1, ENGLISH_US)])
                self.assertEqual(manifests[(RT_MANIFEST, 1, ENGLISH_US)], expected)

    def test_manifest_asks_for_what_the_programs_need(self):
        tree = ElementTree.parse(MANIFEST)
        asm_v3 = "{urn:schemas-microsoft-com:asm.v3}"
        compatibility = "{urn:schemas-microsoft-com:compatibility.v1}"
        settings = {
            "dpiAwareness": "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}",
            "dpiAware": "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}",
            "activeCodePage": "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}",
        }
        level = tree.find(f".//{asm_v3}requestedExecutionLevel")
        self.assertEqual(level.get("level"), "asInvoker")
        self.assertEqual(level.get("uiAccess"), "false")
        values = {name: tree.find(f".//{asm_v3}windowsSettings/{space}{name}").text
                  for name, space in settings.items()}
        self.assertEqual(values, {"dpiAwareness": "PerMonitorV2, System", "dpiAware": "true",
                                  "activeCodePage": "ja-JP"})
        systems = {node.get("Id") for node in tree.iter(f"{compatibility}supportedOS")}
        self.assertEqual(systems, {
            "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
            "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
            "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
        })
        identity = tree.find(".//{urn:schemas-microsoft-com:asm.v1}dependentAssembly/"
                             "{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")
        self.assertEqual((identity.get("name"), identity.get("version"),
                          identity.get("publicKeyToken")),
                         ("Microsoft.Windows.Common-Controls", "6.0.0.0", "6595b64144ccf1df"))


class PayloadResourceTest(unittest.TestCase):
    def test_each_program_holds_exactly_its_payloads_as_bin_1033(self):
        for program, facts in PROGRAMS.items():
            with self.subTest(program=program):
                resources = image(program).resources()
                found = {key: data for key, data in resources.items() if key[0] == "BIN"}
                expected = {("BIN", payload_id, ENGLISH_US):
                            read(os.path.join(PAYLOADS, f"{payload_id}.bin"))
                            for payload_id in facts["payloads"]}
                self.assertEqual(sorted(found), sorted(expected))
                for key, data in expected.items():
                    self.assertEqual(found[key], data, key)


class VersionResourceTest(unittest.TestCase):
    def test_english_and_japanese_blocks_with_copyright(self):
        for program, facts in PROGRAMS.items():
            with self.subTest(program=program):
                resources = image(program).resources()
                versions = [key for key in resources if key[0] == RT_VERSION]
                self.assertEqual(versions, [(RT_VERSION, 1, ENGLISH_US)])
                info = pe_image.parse_version_info(resources[versions[0]])
                number = VERSION + (0,) * (4 - len(VERSION))
                self.assertEqual(info["fixed"], (number, number))
                self.assertEqual(info["translations"], [(0x0409, 1200), (0x0411, 1200)])
                self.assertEqual(sorted(info["strings"]), ["040904b0", "041104b0"])
                version_text = ".".join(str(part) for part in VERSION)
                for block, description in (("040904b0", facts["en"]), ("041104b0", facts["ja"])):
                    self.assertEqual(info["strings"][block], {
                        "FileDescription": description,
                        "FileVersion": version_text,
                        "InternalName": program,
                        "LegalCopyright": "Copyright © 2026 Tavrin_gen developers",
                        "OriginalFilename": f"{program}.exe",
                        "ProductName": "Tavrin_gen",
                        "ProductVersion": version_text,
                    }, block)


def icon_images(data):
    """[(width, height, bit count, image bytes)] of an .ico file."""
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1, "not an icon file"
    images = []
    for index in range(count):
        width, height, _, _, _, bits, size, offset = struct.unpack_from(
            "<BBBBHHII", data, 6 + 16 * index)
        images.append((width, height, bits, data[offset:offset + size]))
    return images


class IconTest(unittest.TestCase):
    def test_each_program_carries_the_icon_file_image_for_image(self):
        expected = icon_images(read(ICON))
        for program in PROGRAMS:
            with self.subTest(program=program):
                resources = image(program).resources()
                groups = [key for key in resources if key[0] == RT_GROUP_ICON]
                self.assertEqual(groups, [(RT_GROUP_ICON, 1, ENGLISH_US)])
                group = resources[groups[0]]
                _, kind, count = struct.unpack_from("<HHH", group, 0)
                self.assertEqual((kind, count), (1, len(expected)))
                carried = []
                for index in range(count):
                    width, height, _, _, _, bits, size, icon_id = struct.unpack_from(
                        "<BBBBHHIH", group, 6 + 14 * index)
                    data = resources[(RT_ICON, icon_id, ENGLISH_US)]
                    self.assertEqual(size, len(data))
                    carried.append((width, height, bits, data))
                self.assertEqual(carried, expected)

    def test_the_committed_icon_is_what_its_script_draws(self):
        with tempfile.TemporaryDirectory() as scratch:
            drawn = os.path.join(scratch, "tavrin.ico")
            subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "icon", "make_icon.py"),
                            drawn], check=True)
            self.assertEqual(read(drawn), read(ICON))


class LeanImageTest(unittest.TestCase):
    def test_no_link_time_no_symbols_no_debug_information(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                built = image(program)
                self.assertEqual(built.timestamp, 0)
                self.assertEqual(built.symbol_table, 0)
                names = [section[0] for section in built.sections]
                self.assertEqual([name for name in names if name.startswith((".debug", "/"))], [])

    def test_program_without_its_payloads_fits_the_size_limit(self):
        for program, facts in PROGRAMS.items():
            with self.subTest(program=program):
                size = os.path.getsize(facts["exe"])
                payloads = sum(os.path.getsize(os.path.join(PAYLOADS, f"{payload_id}.bin"))
                               for payload_id in facts["payloads"])
                print(f"{program}.exe: {size} bytes, {payloads} of them payloads")
                self.assertLessEqual(size - payloads, LEAN_LIMIT)


# DLLs every 64-bit Windows has in its system folder, from Windows 7 on: a
# toolchain's runtime DLL (libstdc++-6.dll, libwinpthread-1.dll) or the
# universal C runtime's api-ms-win-crt-* would stop the program from
# starting where they are missing, with a message that does not say why.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll"}
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
HIGH_ENTROPY_VA = 0x0020
DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
WINDOWS_7 = (6, 1)


class AnyWindowsTest(unittest.TestCase):
    def test_imports_only_dlls_every_windows_has(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                built = image(program)
                dlls = {name.lower() for name in built.imported_dlls()}
                self.assertIn("kernel32.dll", dlls)
                self.assertLessEqual(dlls, SYSTEM_DLLS)
                self.assertEqual(built.delay_import_rva, 0)

    def test_gui_program_that_windows_7_loads(self):
        # A console program would open a console window behind the boxes.
        for program in PROGRAMS:
            with self.subTest(program=program):
                built = image(program)
                self.assertEqual(built.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI)
                self.assertLessEqual((built.major_subsystem, built.minor_subsystem), WINDOWS_7)

    def test_address_space_randomised_and_data_never_executed(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                built = image(program)
                wanted = HIGH_ENTROPY_VA | DYNAMIC_BASE | NX_COMPAT
                self.assertEqual(built.dll_characteristics & wanted, wanted)
                # Without relocations the loader cannot move the image,
                # whatever the flag says.
                self.assertGreater(built.relocation_size, 0)


if __name__ == "__main__":
    unittest.main()
