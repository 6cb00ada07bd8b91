/*
 * Reads an xlsx file by running short Python scripts and returning what they print. Both public
 * functions go through one runner, which turns a failure into an empty result and hands the
 * script's standard error to the caller.
 */
#include "support/XlsxRead.h"

#include <QProcess>

namespace {

// Prints what XlsxCells returns, one cell a line.
const char kCells[] = R"PY(
import re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
import xml.etree.ElementTree as ET
shared = []
if 'xl/sharedStrings.xml' in z.namelist():
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall('m:si', ns):
        shared.append(''.join(t.text or '' for t in si.iter('{%s}t' % ns['m'])))
styles = ET.fromstring(z.read('xl/styles.xml'))
fmts = {int(f.get('numFmtId')): f.get('formatCode') for f in styles.iter('{%s}numFmt' % ns['m'])}
builtin = {0: '', 49: '@', 3: '#,##0', 10: '0.00%', 4: '#,##0.00', 14: 'dd/mm/yyyy'}
xfs = [int(x.get('numFmtId', '0')) for x in styles.find('m:cellXfs', ns).findall('m:xf', ns)]
sheet = ET.fromstring(z.read('xl/worksheets/sheet%s.xml' % sys.argv[2]))
for c in sheet.iter('{%s}c' % ns['m']):
    v = c.find('m:v', ns)
    if v is None:
        continue
    kind = 's' if c.get('t') == 's' else 'n'
    value = shared[int(v.text)] if kind == 's' else v.text
    fid = xfs[int(c.get('s', '0'))]
    fmt = fmts.get(fid, builtin.get(fid, str(fid)))
    print('%s=%s:%s%s' % (c.get('r'), kind, value, ('@' + fmt) if fmt and kind == 'n' else ''))
)PY";

// A missing part raises KeyError in zipfile, so the script exits with a nonzero code and its
// traceback becomes the error text.
const char kPart[] = R"PY(
import sys, zipfile
sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode('utf-8'))
)PY";

QString Python(const char* script, const QStringList& args, QString* error) {
    QProcess p;
    // With -c, the script's sys.argv[0] is "-c", so args begin at sys.argv[1]: the file first,
    // then the part or sheet number.
    p.start(QStringLiteral("python3"),
            QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + args);
    // The wait also fails when python3 cannot start or runs past 30 seconds; a process still
    // running is killed when p is destroyed.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        if (error) *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

QString XlsxPart(const QString& file, const QString& part, QString* error) {
    return Python(kPart, {file, part}, error);
}

QStringList XlsxCells(const QString& file, int sheet, QString* error) {
    // The number picks the part by name, so 2 reads sheet2.xml. Skipping empty parts drops the
    // piece after the last newline and turns a failed run into an empty list.
    return Python(kCells, {file, QString::number(sheet)}, error).split(u'\n', Qt::SkipEmptyParts);
}
