#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into corpus/<target>/: the sample jobs
and small variants of the job-file rules, small bitmaps of every kind the
picture may come in, settings files, batch manifests, job lists,
mailsheet-render argument lists and small PDFs for the preview's loader. Run
it again after changing it."""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))
import importlib
samples = importlib.import_module("make-sample-jobs")


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


# ---- jobs -------------------------------------------------------------------

def gbk(text):
    return text.encode("cp936")


def record(fields):
    return b",".join(b'"' + f + b'"' for f in fields)


def numbered(kind, count, tag=b"v"):
    return record([kind] + [tag + str(k).encode() for k in range(2, count + 1)])


def job(records, mode=b"0", end=b"\r\n"):
    lines = [b"JJJYDZD", mode, gbk("2026年11月01日"), gbk("2026年11月30日")] + records
    return end.join(lines) + end


def jobs():
    yield "statement.job", samples.job("0")
    yield "statement-preview.job", samples.job("1")
    yield "header-only.job", job([numbered(b"1", 35, b"h")])
    yield "empty.job", b""
    yield "short-lines.job", b"a\r\n1\r\n\r\n\r\n2\r\n3"
    # Fields of 40 are kept; 41 is the too-many-fields error, for either table.
    yield "fields-40.job", job([numbered(b"2", 40), numbered(b"3", 40)])
    yield "balance-41.job", job([numbered(b"2", 41)])
    yield "trade-41.job", job([numbered(b"3", 10), numbered(b"3", 41)])
    # A value over the column size, and a long line cut at the read limit.
    yield "long-values.job", job([record([b"2", b"x" * 320, gbk("基金") * 160]), numbered(b"3", 30, b"y" * 150)])
    # Lone CR and lone LF breaks; a NUL ends the text.
    yield "breaks.job", job([numbered(b"2", 5)], end=b"\r") + job([numbered(b"3", 5)], end=b"\n")
    yield "nul.job", job([numbered(b"2", 5)]) + b"\0" + job([numbered(b"3", 5)])
    # Lead bytes: a trail byte with the value of CR or a separator, a lead byte
    # at a line's end and a field's start, no qualifier at all.
    yield "lead-bytes.job", job([b'"2","\x81\r","\xb0,","\xfe"\xfe', b'"3",\xa1\xa1,\x81', b"\"2\",\"a\"\xff"])
    yield "unqualified.job", job([b"\"1\",a,b,c,d,e,f,g,h,i,j", b"\"2\",110022," + gbk("明远") + b",x,y,z"])
    # Many rows, so the tables run over several pages.
    many = [numbered(b"2", 6)] * 30 + [record([b"3", gbk("流水")] * 2)] * 40
    yield "many-rows.job", job([numbered(b"1", 35, b"h")] + many)


# ---- bitmaps ----------------------------------------------------------------

def bmp(width, height, bits, rows, palette=b"", compression=0, masks=b"", header=40, top_down=False):
    """rows: the pixel array as stored (bottom row first unless top_down)."""
    pixels = b"".join(rows)
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits,
                           compression, len(pixels), 2835, 2835, len(palette) // 4, 0)
    offset = 14 + len(info) + len(masks) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + masks + palette + pixels


def padded(row):
    return row + b"\0" * (-len(row) % 4)


def bitmaps():
    red, green, blue, white = b"\0\0\xff", b"\0\xff\0", b"\xff\0\0", b"\xff\xff\xff"
    yield "rgb24.bmp", bmp(3, 2, 24, [padded(red + green + blue), padded(white + red + green)])
    yield "top-down.bmp", bmp(3, 2, 24, [padded(red + green + blue), padded(white + red + green)], top_down=True)
    yield "core-header.bmp", bmp(2, 2, 24, [padded(red + blue), padded(green + white)], header=12)
    yield "rgb32.bmp", bmp(2, 2, 32, [red + b"\0" + green + b"\0", blue + b"\0" + white + b"\0"])
    masks565 = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    yield "rgb565.bmp", bmp(2, 2, 16, [b"\x00\xf8\xe0\x07", b"\x1f\x00\xff\xff"], compression=3, masks=masks565)
    grey = b"".join(bytes((v, v, v, 0)) for v in (0, 85, 170, 255))
    yield "indexed8.bmp", bmp(4, 3, 8, [bytes((0, 1, 2, 3)), bytes((3, 2, 1, 0)), bytes((1, 1, 2, 2))], palette=grey)
    yield "indexed4.bmp", bmp(5, 2, 4, [padded(b"\x01\x23\x30"), padded(b"\x32\x10\x00")], palette=grey)
    mono = b"\0\0\0\0\xff\xff\xff\0"
    yield "mono.bmp", bmp(9, 2, 1, [padded(b"\xaa\x80"), padded(b"\x55\x00")], palette=mono)
    # Run-length encoded: two runs a row, end of line, end of bitmap.
    rle = [b"\x02\x01\x02\x02\x00\x00", b"\x04\x03\x00\x01"]
    yield "rle8.bmp", bmp(4, 2, 8, rle, palette=grey, compression=1)


# ---- settings ---------------------------------------------------------------

def settings():
    with open(os.path.join(HERE, "..", "examples", "mailsheet.ini"), "rb") as f:
        yield "example.ini", f.read()
    yield "chinese.ini", "[Statement]\r\nFirmWebAddress=明远基金.中国\r\nServicePhone=客服电话 95555\r\n".encode()
    # A mark, comments, blanks around names and values, a quoted value.
    yield "blanks.ini", b'\xef\xbb\xbf; settings\r\n[ statement ]\r\n  firmwebaddress = "www.example.com.cn, b"  \r\n# ServicePhone=1\r\n'
    yield "sections.ini", b"ServicePhone=top\n[Other]\nServicePhone=no\n[Statement]\nServicePhone=1\nServicePhone=2\n[Statement\n"
    # Not UTF-8 (code page 936 bytes), and a character code page 936 lacks.
    yield "not-printable.ini", b"[Statement]\nServicePhone=\xb5\xe7\xbb\xb0\nFirmWebAddress=www.\xf0\x9f\x98\x80.cn\n"


# ---- mailsheet-render's manifest, job list and command line ------------------

def entry(job, output, status="ok", extra=""):
    digest = "0123456789abcdef" * 4
    return ('{"job":"%s","output":"%s","status":"%s","pages":2,"bytes":51234,"sha256":"%s",'
            '"seconds":0.125,"job_sha256":"%s","options_sha256":"%s"%s}' % (job, output, status, digest, digest, digest, extra)).encode()


def manifests():
    yield "one.jsonl", entry("a/x.job", "out/x.pdf")
    yield "failed-skipped.jsonl", entry("b.job", "out/b.pdf", "Cannot open file b.job") + b"\n" + \
        entry("c.job", "out/c.pdf", extra=',"skipped":true') + b"\n"
    # Bytes of a path that is not UTF-8, escaped; a later line for a job
    # replaces an earlier one; a line cut short by a kill.
    yield "bytes-and-cut.jsonl", entry("\\u00ff\\u0001x.job", "o\\\"q.pdf") + b"\n" + entry("d.job", "1.pdf") + b"\n" + \
        entry("d.job", "2.pdf") + b"\n" + entry("e.job", "e.pdf")[:40]
    yield "odd-values.jsonl", b'{"job":"f","output":"g","status":"ok","pages":-1,"bytes":"many","seconds":-5,"sha256":"\\"x"}\n'
    # The values a statement printed cut, last; one failed by --strict with
    # cuts left out; cuts not where they are written.
    cut = ('{"kind":"box","class":"figure","page":1,"band":"QRBand5","element":"qrdbe4","table":"mdtTemp2",'
           '"row":3,"column":"\\u00ce\\u00b4","value":"-1234567890.12","printed":"-"}')
    yield "cuts.jsonl", entry("h.job", "h.pdf", extra=',"run":"r1","cuts":[%s]' % cut) + b"\n" + \
        entry("i.job", "i.pdf", "not written (--strict): 1 value would print cut",
              extra=',"cuts_left_out":2,"cuts":[%s,%s]' % (cut, cut)) + b"\n" + \
        entry("j.job", "j.pdf", extra=',"cuts":[],"skipped":true') + b"\n"
    # A run identity no run writes, with a quote in it: written back escaped.
    yield "odd-run.jsonl", entry("k.job", "k.pdf", extra=',"run":"r\\"1"') + b"\n"


def job_lists():
    yield "three.list", b"a.job\nb/c.job\r\n\n/abs/d.job\n"
    yield "duplicates.list", b"z.job\na.job\nz.job\r\n-\n\xff\xfe.job"
    yield "crlf-only.list", b"\r\n\r\r\n\n"


def command_lines():
    def argv(*words):
        return b"\0".join(w.encode() for w in words)
    yield "batch.args", argv("-o", "out", "--jobs-from", "list.txt", "--shard", "1/4", "-j", "2", "--skip-existing")
    yield "png.args", argv("--png", "--dpi", "300", "--separator", "\\t", "--qualifier", "", "a.job", "b.job")
    yield "data.args", argv("--data", "--no-picture", "--config", "m.ini", "-q", "--pdfa", "-")
    yield "merge.args", argv("--merge-manifests", "out", "--shards", "3")
    yield "bad.args", argv("--shard", "4/4", "--dpi", "0", "--separator", "ab")


# ---- saved PDFs ---------------------------------------------------------------

def pdf(objects):
    """A PDF of the numbered objects with a correct cross-reference table."""
    out = b"%PDF-1.4\n"
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<</Size %d/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


def pdfs():
    content = b"0 0 1 rg 10 10 100 50 re f BT /F1 12 Tf 20 80 Td (Fund) Tj ET"
    yield "a4-text.pdf", pdf([b"<</Type/Catalog/Pages 2 0 R>>",
                              b"<</Type/Pages/Count 1/Kids[3 0 R]>>",
                              b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.28 841.89]/Resources<</Font<</F1 5 0 R>>>>/Contents 4 0 R>>",
                              b"<</Length %d>>\nstream\n" % len(content) + content + b"\nendstream",
                              b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"])
    yield "two-pages.pdf", pdf([b"<</Type/Catalog/Pages 2 0 R>>",
                                b"<</Type/Pages/Count 2/Kids[3 0 R 4 0 R]/MediaBox[0 0 200 100]>>",
                                b"<</Type/Page/Parent 2 0 R>>",
                                b"<</Type/Page/Parent 2 0 R/Rotate 90>>"])
    yield "no-pages.pdf", pdf([b"<</Type/Catalog/Pages 2 0 R>>", b"<</Type/Pages/Count 0/Kids[]>>"])
    # The page tree's root among its own kids: the PDF reader never returned.
    yield "page-tree-loop.pdf", pdf([b"<</Type/Catalog/Pages 2 0 R>>",
                                     b"<</Type/Pages/Count 1/Kids[2 0 R]>>",
                                     b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>"])
    # A table that no longer matches the objects, with a page cut short: the
    # PDF reader never returned from its own repair of it.
    yield "damaged-table.pdf", b'%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n2 0 obj\n<</Type/Pages/Count 1/Kids[3 0 R]>>\nendobj\n3 0 obj\n<</Type/Page/Parent 2\n2 0 obj\n<</Type/Pages/Count 1/Kids[3 0 R]>>\nendobj\n3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.28 841.89]/Resources<</Font<</F1 5 0 R>>>>/Contents 4 0 R>>\nendobj\n4 0 obj\n<</Length 61>>\nstream\n0 0 1 rg 10 10 100 50 re f BT /F1 12 Tf 20 80 Tdica>>\nendobj\nxref\n0 6\n0000000000 65535 f \n0000000009 00000 n \n0000000054 00000 n \n0000000105 00000 n \n0000000223 00000 n \n0000000332 00000 n \ntrailer\n<</Size 6/Root 1 0 R>>\nstartxref\n395\n%%EOF\n'
    yield "not-pdf.pdf", b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\ntrailer<<>>\n"


if __name__ == "__main__":
    for target, files in (("job", jobs()), ("bitmap", bitmaps()), ("ini", settings()), ("manifest", manifests()),
                          ("job_list", job_lists()), ("command_line", command_lines()), ("pdf_loader", pdfs())):
        for name, data in files:
            write(target, name, data)
