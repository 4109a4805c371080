// Writes the fixtures that LibreOffice cannot make: a binary workbook (.xlsb), an Outlook
// message (.msg) and workbooks with chosen number formats and an uncached formula.
const fs = require('fs');
const path = require('path');
const XLSX = require('xlsx');
const CFB = require('cfb');
const ExcelJS = require('exceljs');
const out = process.argv[2];

function xlsb() {
  const wb = XLSX.utils.book_new();
  const people = XLSX.utils.aoa_to_sheet([['Name', 'Age', 'Member'], ['Ada', 36, true], ['Bo', 2.5, false]]);
  people['D2'] = { t: 'n', v: 45000.5, z: 'yyyy-mm-dd hh:mm' };
  people['E3'] = { t: 'e', v: 0x07 };
  people['!ref'] = 'A1:E3';
  XLSX.utils.book_append_sheet(wb, people, 'People');
  const far = XLSX.utils.aoa_to_sheet([]);
  far['C2'] = { t: 's', v: 'from C' };
  far['!ref'] = 'C2:C2';
  XLSX.utils.book_append_sheet(wb, far, 'Q1\ntotals');
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([]), 'Empty');
  XLSX.writeFile(wb, path.join(out, 'people.xlsb'), { bookType: 'xlsb', cellDates: false });
}

function utf16(text) { return Buffer.from(text + '\0', 'utf16le'); }
function filetime(iso) {
  const ms = BigInt(Date.parse(iso));
  const ticks = (ms + 11644473600000n) * 10000n;
  const b = Buffer.alloc(8); b.writeBigUInt64LE(ticks); return b;
}
function properties(entries, header) {
  const buf = Buffer.alloc(header + 16 * entries.length);
  entries.forEach(([tag, value], i) => {
    buf.writeUInt32LE(tag, header + 16 * i);
    buf.writeUInt32LE(6, header + 16 * i + 4);
    value.copy(buf, header + 16 * i + 8);
  });
  return buf;
}
function msg() {
  const cfb = CFB.utils.cfb_new();
  const add = (name, data) => CFB.utils.cfb_add(cfb, name, data);
  add('/__properties_version1.0', properties([[0x00390040, filetime('2024-03-01T09:30:00Z')]], 32));
  add('/__substg1.0_0037001F', utf16('Hi'));
  add('/__substg1.0_0C1A001F', utf16('Alice Example'));
  add('/__substg1.0_5D01001F', utf16('alice@example.com'));
  add('/__substg1.0_0E04001F', utf16('Bob'));
  add('/__substg1.0_1000001F', utf16('Hello Bob,\r\nsee the notes attached.\r\n'));
  add('/__attach_version1.0_#00000000/__properties_version1.0', properties([], 8));
  add('/__attach_version1.0_#00000000/__substg1.0_3707001F', utf16('notes\n.txt'));
  add('/__attach_version1.0_#00000000/__substg1.0_37010102', Buffer.from('Attached plain notes.\n'));
  add('/__attach_version1.0_#00000001/__properties_version1.0', properties([], 8));
  add('/__attach_version1.0_#00000001/__substg1.0_3707001F', utf16('photo.raw'));
  add('/__attach_version1.0_#00000001/__substg1.0_37010102', Buffer.from([0, 1, 2, 3]));
  add('/__attach_version1.0_#00000002/__properties_version1.0', properties([], 8));
  fs.writeFileSync(path.join(out, 'hello.msg'), CFB.write(cfb, { type: 'buffer' }));
}

async function formats(file, date1904) {
  const wb = new ExcelJS.Workbook();
  if (date1904) wb.properties.date1904 = true;
  const ws = wb.addWorksheet('Formats');
  const rows = [
    ['date', 45000, 'yyyy-mm-dd'],
    ['datetime', 45000.75, 'yyyy-mm-dd hh:mm'],
    ['time', 1.5, '[h]:mm'],
    ['percent', 0.125, '0.0%'],
    ['plain', 1234.56, '#,##0.00'],
    ['days', 3, '0.0 "days"'],
    ['zero', 0, 'yyyy-mm-dd'],
  ];
  rows.forEach(([label, value, format], i) => {
    ws.getCell(i + 1, 1).value = label;
    const cell = ws.getCell(i + 1, 2);
    cell.value = value;
    cell.numFmt = format;
  });
  ws.getCell(8, 1).value = 'sum';
  ws.getCell(8, 2).value = { formula: 'SUM(B1:B3)' };
  ws.getCell(9, 1).value = 'cached';
  ws.getCell(9, 2).value = { formula: 'B5*2', result: 2469.12 };
  await wb.xlsx.writeFile(path.join(out, file));
}

// PowerPoint records: a header of version/instance, type and length, then the body.
function record(type, body, container) {
  const head = Buffer.alloc(8);
  head.writeUInt16LE(container ? 0x000F : 0, 0);
  head.writeUInt16LE(type, 2);
  head.writeUInt32LE(body.length, 4);
  return Buffer.concat([head, body]);
}
function chars(text) { return record(0x0FA0, Buffer.from(text, 'utf16le')); }
function ppt(file, encrypted) {
  const slide = record(0x03EE, Buffer.concat([chars('Hello'), chars('World\rSecond line'), chars('World\rSecond line'),
    record(0x0FA8, Buffer.from([0x63, 0x61, 0x66, 0xE9])), chars(' \r ')]), true);
  const master = record(0x03F8, chars('Master title style'), true);
  const notes = record(0x03F0, chars('Notes text'), true);
  const document = record(0x03E8, Buffer.concat([master, slide, chars('Hello'), notes]), true);
  const cfb = CFB.utils.cfb_new();
  CFB.utils.cfb_add(cfb, '/PowerPoint Document', document);
  if (encrypted) CFB.utils.cfb_add(cfb, '/EncryptedSummary', Buffer.alloc(64));
  fs.writeFileSync(path.join(out, file), CFB.write(cfb, { type: 'buffer' }));
}

(async () => {
  ppt('records.ppt', false);
  ppt('locked.ppt', true);
  xlsb();
  msg();
  await formats('formats.xlsx', false);
  await formats('formats1904.xlsx', true);
})();
