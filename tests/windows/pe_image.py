"""Reads what the Windows build's checks need from a PE image: the COFF link
timestamp, the resources (type, name, language -> bytes) and a parsed version
resource. Written from the PE/COFF and VERSIONINFO layouts, so that the
checks do not take the resource compiler's word for its own output."""

import struct

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24


class ImageError(Exception):
    pass


class PeImage:
    def __init__(self, data: bytes):
        self.data = data
        if data[:2] != b"MZ":
            raise ImageError("no MZ header")
        (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
        if data[pe_offset:pe_offset + 4] != b"PE\0\0":
            raise ImageError("no PE signature")
        coff = pe_offset + 4
        (self.machine, sections, self.timestamp, self.symbol_table, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, coff)
        optional = coff + 20
        (magic,) = struct.unpack_from("<H", data, optional)
        # The data directories follow the fields whose width depends on the
        # image being 32- or 64-bit.
        directories = optional + {0x10B: 96, 0x20B: 112}.get(magic, -1)
        if directories < optional:
            raise ImageError(f"unknown optional header magic {magic:#x}")
        (self.major_subsystem, self.minor_subsystem) = struct.unpack_from("<HH", data,
                                                                          optional + 48)
        (self.checksum, self.subsystem, self.dll_characteristics) = struct.unpack_from(
            "<IHH", data, optional + 64)
        self.sections = []
        table = optional + optional_size
        for index in range(sections):
            name, virtual_size, address, raw_size, raw_offset = struct.unpack_from(
                "<8sIIII", data, table + 40 * index)
            self.sections.append((name.rstrip(b"\0").decode("ascii", "replace"),
                                  address, max(virtual_size, raw_size), raw_offset, raw_size))
        self.import_rva, _ = struct.unpack_from("<II", data, directories + 8 * 1)
        self.resource_rva, self.resource_size = struct.unpack_from(
            "<II", data, directories + 8 * 2)
        _, self.relocation_size = struct.unpack_from("<II", data, directories + 8 * 5)
        self.delay_import_rva, _ = struct.unpack_from("<II", data, directories + 8 * 13)

    def offset_of(self, rva: int) -> int:
        for _, address, size, raw_offset, raw_size in self.sections:
            if address <= rva < address + size:
                if rva - address >= raw_size:
                    raise ImageError(f"RVA {rva:#x} lies in uninitialised data")
                return raw_offset + rva - address
        raise ImageError(f"RVA {rva:#x} is in no section")

    def c_string(self, rva: int) -> str:
        at = self.offset_of(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")

    def imported_dlls(self) -> list:
        """The DLL names of the import table, in its order."""
        names = []
        at = self.offset_of(self.import_rva) if self.import_rva else None
        while at is not None:
            descriptor = struct.unpack_from("<5I", self.data, at)
            if descriptor == (0, 0, 0, 0, 0):
                break
            names.append(self.c_string(descriptor[3]))
            at += 20
        return names

    def resources(self) -> dict:
        """{(type, name, language): bytes}; type and name are ints for
        numbered entries and strings for named ones."""
        if self.resource_rva == 0:
            return {}
        base = self.offset_of(self.resource_rva)
        found = {}

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for index in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * index)
                if name & 0x80000000:
                    at = base + (name & 0x7FFFFFFF)
                    (length,) = struct.unpack_from("<H", self.data, at)
                    key = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                else:
                    key = name
                yield key, target

        def subdirectory(target):
            if not target & 0x80000000:
                raise ImageError("a resource leaf where a directory belongs")
            return target & 0x7FFFFFFF

        for type_key, type_target in entries(0):
            for name_key, name_target in entries(subdirectory(type_target)):
                for language, leaf in entries(subdirectory(name_target)):
                    if leaf & 0x80000000:
                        raise ImageError("a resource directory where a leaf belongs")
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    at = self.offset_of(rva)
                    found[(type_key, name_key, language)] = self.data[at:at + size]
        return found


def read_image(path) -> PeImage:
    with open(path, "rb") as file:
        return PeImage(file.read())


def _align4(offset: int) -> int:
    return (offset + 3) & ~3


def _version_node(data: bytes, at: int):
    """One VERSIONINFO node: (key, value bytes, value is text, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, at)
    if length < 6 or at + length > len(data):
        raise ImageError(f"version node at {at} has length {length}")
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise ImageError(f"version node at {at} has an unterminated key")
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = _align4(key_end + 2)
    # Text values count UTF-16 units, binary ones bytes.
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[value_at:value_at + value_bytes]
    children = []
    child = _align4(value_at + value_bytes)
    while child < end:
        node = _version_node(data, child)
        children.append(node)
        child = _align4(node[4])
    return key, value, value_type == 1, children, end


def parse_version_info(data: bytes) -> dict:
    """{'fixed': (file version, product version) as 4-tuples,
        'strings': {block: {key: text}}, 'translations': [(language, code page)]}"""
    key, value, _, children, _ = _version_node(data, 0)
    if key != "VS_VERSION_INFO":
        raise ImageError(f"version resource starts with {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", value, 0)
    if signature != 0xFEEF04BD:
        raise ImageError("no VS_FIXEDFILEINFO signature")

    def split(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    result = {"fixed": (split(file_ms, file_ls), split(product_ms, product_ls)),
              "strings": {}, "translations": []}
    for child_key, _, _, grandchildren, _ in children:
        if child_key == "StringFileInfo":
            for block, _, _, strings, _ in grandchildren:
                texts = {}
                for name, text, _, _, _ in strings:
                    texts[name] = text.decode("utf-16-le").rstrip("\0")
                result["strings"][block] = texts
        elif child_key == "VarFileInfo":
            for name, pairs, _, _, _ in grandchildren:
                if name == "Translation":
                    result["translations"] += [
                        struct.unpack_from("<HH", pairs, index)
                        for index in range(0, len(pairs) - 3, 4)]
    return result
