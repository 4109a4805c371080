-- Two one-to-one chats (one known only by a linked identity), two groups of one name, a
-- hidden chat and a chat with someone outside WhatsApp's id kinds. Dates are seconds since
-- 2001-01-01 UTC: 730976400 is 2024-03-01 09:00:00 UTC; whole dates are stored as integers,
-- as SQLite keeps them.
INSERT INTO ZWACHATSESSION VALUES
  (1, '4915100000001@s.whatsapp.net', 'Ana Lima', 0, 0),
  (2, '120363000000000001@g.us', 'Family', NULL, NULL),
  (3, '99887766@lid', NULL, 0, 0),
  (4, '4915100000009@s.whatsapp.net', 'Hidden', 1, 0),
  (5, '120363000000000002@g.us', 'Family', 0, 0),
  (6, 'status@broadcast', 'Status', 0, 0);
INSERT INTO ZWAPROFILEPUSHNAME VALUES (1, '4915100000003@s.whatsapp.net', 'Cleo P');
INSERT INTO ZWAGROUPMEMBER VALUES
  (1, '4915100000001@s.whatsapp.net'),
  (2, '4915100000003@s.whatsapp.net'),
  (3, '55443322@lid');
INSERT INTO ZWAMEDIAITEM VALUES
  (1, 'beach!', NULL, NULL, NULL),
  (2, NULL, NULL, 52.52, 13.405),
  (3, NULL, 'Dora  Doe', NULL, NULL);
INSERT INTO ZWAMESSAGE VALUES
  (1, 1, 0, 0, 730976400, 'A1', 'Hi Mia', NULL, NULL),
  (2, 1, 0, 1, 730976460.5, 'A2', 'Hi Ana', NULL, NULL),
  (3, 1, 1, 0, 730976520, 'A3', NULL, NULL, 1),
  (4, 2, 0, 0, 730980000, 'F1', 'Dinner at 7', 1, NULL),
  (5, 2, 0, 0, 730980060, 'F2', 'Yes!', 2, NULL),
  (6, 2, 5, 0, 730980120, 'F3', NULL, 3, 2),
  (7, 2, 0, 0, 730980180, NULL, 'no member', NULL, NULL),
  (8, 3, 4, 0, 731062800, 'B1', NULL, NULL, 3),
  (9, 3, 14, 0, 731062860, 'B2', 'gone', NULL, NULL),
  (10, 3, 6, 0, 731062900, 'B3', 'system', NULL, NULL),
  (11, 5, 0, 1, 731066400, 'G1', 'Other family', NULL, NULL),
  (12, 6, 0, 0, 731066500, 'S1', 'status update', NULL, NULL),
  (13, 4, 0, 0, 731070000, 'H1', 'hidden', NULL, NULL);
