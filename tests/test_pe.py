"""The Windows executable's structure, read with llvm-readobj: what the
loader of a clean Windows 6.0 or later sees before the program runs.

Called as  test_pe.py [TEST NAMES...] -- setup-test.exe"""
import re
import unittest
import xml.etree.ElementTree as ElementTree

from support import main, platform_row, readobj, setting

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"


def field(text, name):
    """The value of the first "name: value" line."""
    return re.search(rf"^\s*{re.escape(name)}: (.*)$", text, re.MULTILINE).group(1)


def manifest_file():
    with open(setting("MANIFEST"), "rb") as file:
        return file.read()


class Headers(unittest.TestCase):
    def test_console_executable_for_windows_6_0(self):
        headers = readobj("--file-headers")
        expected = {
            "i386": {"Format": "COFF-i386", "Arch": "i386", "Magic": "0x10B"},
            "x86_64": {"Format": "COFF-x86-64", "Arch": "x86_64", "Magic": "0x20B"},
        }[platform_row("processor", setting("MACHINE"))["machine"]]
        expected.update({
            "Subsystem": "IMAGE_SUBSYSTEM_WINDOWS_CUI (0x3)",
            "MajorOperatingSystemVersion": "6", "MinorOperatingSystemVersion": "0",
            "MajorSubsystemVersion": "6", "MinorSubsystemVersion": "0",
            "TimeDateStamp": "1970-01-01 00:00:00 (0x0)",  # no link timestamp
        })
        for name, value in expected.items():
            with self.subTest(field=name):
                self.assertEqual(field(headers, name), value)

    def test_hardened_aslr_and_dep_with_relocations_kept(self):
        """ASLR (with the relocations it needs), DEP, and on x64 high-entropy
        ASLR: the loader may place the image anywhere, and data never runs."""
        headers = readobj("--file-headers", "--sections")
        expected = {"IMAGE_DLL_CHARACTERISTICS_DYNAMIC_BASE", "IMAGE_DLL_CHARACTERISTICS_NX_COMPAT"}
        if platform_row("processor", setting("MACHINE"))["machine"] == "x86_64":
            expected.add("IMAGE_DLL_CHARACTERISTICS_HIGH_ENTROPY_VA")
        self.assertEqual(set(re.findall(r"IMAGE_DLL_CHARACTERISTICS_\w+", headers)), expected)
        self.assertNotIn("IMAGE_FILE_RELOCS_STRIPPED", headers)
        self.assertIn(".reloc", re.findall(r"^\s*Name: (\S+)", headers, re.MULTILINE))

    def test_imports_only_dlls_every_windows_has(self):
        imports = re.findall(r"^\s*Name: (\S+\.dll)$", readobj("--coff-imports"),
                             re.MULTILINE | re.IGNORECASE)
        self.assertEqual(sorted(imports), ["KERNEL32.dll", "msvcrt.dll"])


class Manifest(unittest.TestCase):
    def test_the_only_resource_is_the_manifest_byte_for_byte(self):
        resources = readobj("--coff-resources")
        self.assertEqual(field(resources, "Total Number of Resources"), "1")
        self.assertEqual(field(resources, "Type"), "MANIFEST (ID 24) [")
        self.assertEqual(field(resources, "Name"), "(ID 1) [")
        self.assertEqual(field(resources, "Language"), "(ID 1033) [")
        self.assertEqual(field(resources, "DataSize"), "381")
        dump = re.findall(r"^\s*[0-9A-F]{4}: ([0-9A-F ]+?)\s+\|", resources, re.MULTILINE)
        self.assertEqual(bytes.fromhex("".join(dump)), manifest_file())

    def test_file_is_the_declaration_and_the_execution_level_alone(self):
        data = manifest_file()
        self.assertEqual(len(data), 381)
        self.assertTrue(data.startswith(
            b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'))
        self.assertTrue(data.endswith(b"\r\n"))
        self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), "a line ends in LF alone")
        data.decode("utf-8")

        assembly = ElementTree.fromstring(data)
        expected = [  # (element, attributes, children) from the root down
            (ASM_V1 + "assembly", {"manifestVersion": "1.0"}, 1),
            (ASM_V3 + "trustInfo", {}, 1),
            (ASM_V3 + "security", {}, 1),
            (ASM_V3 + "requestedPrivileges", {}, 1),
            (ASM_V3 + "requestedExecutionLevel", {"level": "asInvoker", "uiAccess": "false"}, 0),
        ]
        element = assembly
        for tag, attributes, children in expected:
            with self.subTest(element=tag):
                self.assertEqual(element.tag, tag)
                self.assertEqual(element.attrib, attributes)
                self.assertEqual(len(element), children)
                self.assertFalse((element.text or "").strip())
            element = element[0] if children else None


if __name__ == "__main__":
    main()
