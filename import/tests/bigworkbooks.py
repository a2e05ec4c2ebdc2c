#!/usr/bin/env python3
"""Class lists that are small on disk and huge once read, for the tests and
the measurements of the import's limits.

    bigworkbooks.py KIND PATH [--full]

KIND: strings (tiny shared strings), parts (every part the reader reads
unpacks large), nested (elements nested deep), columns (a CSV header of
very many columns), farright (rows with a cell in column XFD). Without
--full, each is just past the import's limits; with it, as large as the
files first found to cost gigabytes.
"""
import sys
import zipfile

kind, path = sys.argv[1], sys.argv[2]
full = '--full' in sys.argv[3:]

CONTENT_TYPES = (b'<?xml version="1.0" encoding="UTF-8"?>'
                 b'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 b'<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 b'<Default Extension="xml" ContentType="application/xml"/></Types>')
RELS = (b'<?xml version="1.0" encoding="UTF-8"?>'
        b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        b'<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
        b'</Relationships>')
WORKBOOK = (b'<?xml version="1.0" encoding="UTF-8"?>'
            b'<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            b'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            b'<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
BOOK_RELS = (b'<?xml version="1.0" encoding="UTF-8"?>'
             b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             b'<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
             b'<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
             b'<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
             b'</Relationships>')
SHEET_HEAD = (b'<?xml version="1.0" encoding="UTF-8"?>'
              b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
HEADER_ROW = (b'<row r="1"><c r="A1" t="inlineStr"><is><t>\xe5\xa7\x93\xe5\x90\x8d</t></is></c>'
              b'<c r="B1" t="inlineStr"><is><t>\xe6\x80\xa7\xe5\x88\xab</t></is></c>'
              b'<c r="C1" t="inlineStr"><is><t>\xe5\x87\xba\xe7\x94\x9f\xe5\xb9\xb4\xe6\x9c\x88</t></is></c></row>')
SHEET_TAIL = b'</sheetData></worksheet>'
STYLES = (b'<?xml version="1.0" encoding="UTF-8"?>'
          b'<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cellXfs count="1"><xf numFmtId="0"/></cellXfs></styleSheet>')
STRINGS = b'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'


def repeated(f, head, piece, times, tail):
    f.write(head)
    block = piece * 10000
    for _ in range(times // 10000):
        f.write(block)
    f.write(piece * (times % 10000))
    f.write(tail)


def workbook(parts):
    """parts: name -> bytes, or a function writing to an open member."""
    everything = {'[Content_Types].xml': CONTENT_TYPES, '_rels/.rels': RELS, 'xl/workbook.xml': WORKBOOK,
                  'xl/_rels/workbook.xml.rels': BOOK_RELS, 'xl/styles.xml': STYLES,
                  'xl/sharedStrings.xml': STRINGS + b'</sst>',
                  'xl/worksheets/sheet1.xml': SHEET_HEAD + HEADER_ROW + SHEET_TAIL}
    everything.update(parts)
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, data in everything.items():
            if callable(data):
                with z.open(name, 'w', force_zip64=True) as f:
                    data(f)
            else:
                z.writestr(name, data)


if kind == 'strings':
    # Tiny shared strings: 480 MB of them in a file of about a megabyte.
    count = 28000000 if full else 1100000
    workbook({'xl/sharedStrings.xml': lambda f: repeated(f, STRINGS, b'<si><t>a</t></si>', count, b'</sst>')})
elif kind == 'parts':
    # Each part the reader reads just under the size one part may have.
    size = 500000000 if full else 110000000
    pad = b'<!--' + b' ' * 994 + b'-->'
    def padded(head, tail):
        return lambda f: repeated(f, head, pad, size // len(pad), tail)
    workbook({'xl/workbook.xml': padded(WORKBOOK[:-len(b'</workbook>')], b'</workbook>'),
              'xl/_rels/workbook.xml.rels': padded(BOOK_RELS[:-len(b'</Relationships>')], b'</Relationships>'),
              'xl/styles.xml': padded(STYLES[:-len(b'</styleSheet>')], b'</styleSheet>'),
              'xl/sharedStrings.xml': padded(STRINGS, b'</sst>'),
              'xl/worksheets/sheet1.xml': padded(SHEET_HEAD + HEADER_ROW, SHEET_TAIL)})
elif kind == 'nested':
    # Elements nested millions deep in a few kilobytes.
    depth = 5000000 if full else 100000
    workbook({'xl/worksheets/sheet1.xml': lambda f: (f.write(SHEET_HEAD + HEADER_ROW + b'<row r="2">'),
                                                     repeated(f, b'', b'<x>', depth, b''),
                                                     repeated(f, b'', b'</x>', depth, b''),
                                                     f.write(b'</row>' + SHEET_TAIL))})
elif kind == 'columns':
    # A CSV header of millions of columns.
    columns = 5000000 if full else 20000
    with open(path, 'wb') as f:
        repeated(f, '姓名,性别,出生年月'.encode(), b',a', columns, b'\n')
elif kind == 'farright':
    # Rows with their one more cell at the sheet's last column, XFD.
    rows = 20000
    def sheet(f):
        f.write(SHEET_HEAD + HEADER_ROW)
        for r in range(2, rows + 2):
            f.write(b'<row r="%d"><c r="A%d" t="inlineStr"><is><t>c%d</t></is></c>'
                    b'<c r="B%d" t="inlineStr"><is><t>m</t></is></c>'
                    b'<c r="C%d" t="inlineStr"><is><t>2021-3</t></is></c>'
                    b'<c r="XFD%d"><v>1</v></c></row>' % (r, r, r, r, r, r))
        f.write(SHEET_TAIL)
    workbook({'xl/worksheets/sheet1.xml': sheet})
else:
    sys.exit('unknown kind: ' + kind)
