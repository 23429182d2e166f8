"""The rows a new database starts with."""

BUILTIN = "'1.1.1'"  # change time of every built-in row

CATEGORY_COLORS = [8688895, 15178884, 6545061, 14084071, 7583231, 16248708, 8703702, 15051605, 13029029,
                   7596031, 16229830]

# (IDFIELD, ENABLED, FIELDTYPE, DEFFIELDINDEX)
PASSENTRY_FIELDS = [(801, 1, 0, 0), (802, 1, 0, 1), (803, 1, 1, 2), (804, 1, 1, 3), (805, 1, 0, 4)]

# Built-in contact and group fields (IDFIELD, IDPARENT, ENABLED, GRINDEX, DEFFIELDINDEX) in insertion order;
# an address block's fields carry the id of the block's head.
CONTACT_FIELDS = [
    (1, 0, 1, 0, 0), (2, 0, 1, 0, 1), (3, 0, 1, 0, 2), (4, 0, 1, 0, 3), (5, 0, 1, 0, 4), (6, 6, 1, 0, 5),
    (7, 6, 1, 0, 6), (8, 6, 1, 0, 7), (9, 6, 1, 0, 8), (10, 6, 1, 0, 9), (11, 0, 0, 0, 10), (12, 0, 0, 0, 11),
    (13, 0, 0, 0, 12), (36, 0, 1, 0, 13), (61, 0, 1, 0, 14), (62, 0, 1, 0, 15), (63, 0, 1, 0, 16), (14, 0, 1, 0, 17),
    (15, 0, 1, 0, 18), (16, 0, 0, 0, 19), (17, 0, 0, 0, 20), (18, 0, 0, 0, 21), (19, 0, 0, 0, 22), (21, 0, 1, 1, 23),
    (22, 0, 1, 1, 24), (23, 0, 1, 1, 25), (24, 0, 1, 1, 26), (25, 0, 1, 1, 27), (26, 0, 1, 1, 28), (27, 27, 1, 1, 29),
    (28, 27, 1, 1, 30), (29, 27, 1, 1, 31), (30, 27, 1, 1, 32), (31, 27, 1, 1, 33), (32, 0, 1, 1, 34), (33, 0, 0, 0, 35),
    (34, 0, 0, 0, 36), (35, 0, 0, 0, 37), (37, 0, 1, 0, 38), (38, 0, 0, 0, 39), (39, 0, 0, 0, 40), (40, 0, 0, 0, 41),
    (41, 0, 0, 0, 42), (42, 0, 0, 0, 43), (43, 0, 1, 1, 44), (44, 44, 0, 0, 45), (45, 44, 0, 0, 46), (46, 44, 0, 0, 47),
    (47, 44, 0, 0, 48), (48, 44, 0, 0, 49), (49, 0, 0, 0, 50), (50, 0, 0, 0, 51), (51, 0, 0, 0, 52), (52, 0, 0, 0, 53),
    (53, 0, 0, 0, 54), (54, 0, 0, 0, 55), (55, 0, 0, 0, 56), (56, 0, 0, 1, 57), (57, 0, 0, 1, 58), (58, 0, 0, 0, 59),
    (59, 0, 0, 0, 60), (60, 0, 1, 0, 61), (80, 0, 1, -1, 0), (81, 0, 1, -1, 1), (82, 0, 0, -1, 2), (83, 0, 1, -1, 3),
    (84, 0, 1, -1, 4), (85, 85, 1, -1, 5), (86, 85, 1, -1, 6), (87, 85, 1, -1, 7), (88, 85, 1, -1, 8), (89, 85, 1, -1, 9),
]

# The two date fields keep a yearly task: (FIELDTYPE, TASKCATEGORY, SHOWATBOTTOM).
DATE_FIELDS = {15: (1, 8, 1), 60: (1, 9, 1)}


def _table(table_no, ids, visible=6, first_width=28, width=120):
    """Default columns of one list: the first is the narrow icon column."""
    rows = []
    for index, idf in enumerate(ids):
        w = first_width if index == 0 else width
        rows.append((idf, table_no, 1 if index < visible else 0, w, index))
    return rows


def _replace(rows, idf, visible, width):
    return [(i, t, visible, width, n) if i == idf else (i, t, v, w, n) for i, t, v, w, n in rows]


def default_columns():
    """The default list-column rows (IDFIELD, IDTABLE, VISIBLE, WIDTH, FIELDINDEX), all owned by user -1."""
    contacts = [92, 93, 94, 1, 2, 3, 4, 5, 6, 27, 44, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 26,
                32, 33, 34, 35, 36, 95, 96, 97, 98, 99, 60, 61, 62, 63]
    notes = list(range(201, 217)) + [218, 217, 219, 220]
    tasks = list(range(301, 319)) + [320, 319, 321, 322, 323, 324, 325]
    todos = list(range(401, 421))
    mail = list(range(701, 713)) + [714, 713, 715, 716]
    passes = list(range(801, 811)) + [895, 811, 812, 813, 814]
    rows = _table(1, contacts)
    rows = _replace(rows, 95, 0, 120)
    rows += _replace(_table(2, notes), 218, 0, 120)
    rows += _replace(_table(3, tasks), 320, 0, 120)
    rows += _table(4, todos)
    rows += [(506, 5, 1, 220, 0), (511, 5, 1, 120, 1), (514, 5, 1, 100, 2), (513, 5, 0, 100, 3), (520, 5, 0, 100, 4)]
    rows += _replace(_table(7, mail), 713, 0, 120)
    rows += _replace(_table(8, passes), 895, 0, 120)
    rows += _table(10, list(range(1001, 1011)))
    rows += _table(17, list(range(1701, 1707)))
    return rows


def fields_row_sql(row):
    idf, table_no, visible, width, index = row
    return ("INSERT INTO FIELDS (IDUSER, IDFIELD, IDTABLE, IDPARENT, VISIBLE, WIDTH, FIELDINDEX) "
            f"VALUES (-1, {idf}, {table_no}, 0, {visible}, {width}, {index})")


def initial_rows():
    out = ["INSERT INTO USERS (LASTCHANGED, NAME, USERMASK, READACCESSMASK, WRITEACCESSMASK, FULLACCESS, "
           f"EDITCATEGORY, EDITCONTFIELD, EDITNOTEICON, USERACTIVE) VALUES ({BUILTIN}, USER, 1, 1, 1, 1, 1, 1, 1, 1)",
           f"INSERT INTO ACCOUNTS (IDACCOUNT, NAME, LASTCHANGED) VALUES (1, NULL, {BUILTIN})"]
    for i, color in enumerate(CATEGORY_COLORS):
        out.append("INSERT INTO CATEGORIES (IDCATEGORY, LASTCHANGED, NAME, COLOR, CATEGORYINDEX) "
                   f"VALUES ({i + 1}, {BUILTIN}, NULL, {color}, {i})")
    out.append("INSERT INTO DBPARAMS (DBVERSION, DBSUBVERSION) VALUES (192, 0)")
    for idf, enabled, ftype, index in PASSENTRY_FIELDS:
        out.append("INSERT INTO PASSENTRYFIELDS (IDFIELD, LASTCHANGED, ENABLED, NAME, FIELDTYPE, DEFFIELDINDEX) "
                   f"VALUES ({idf}, {BUILTIN}, {enabled}, NULL, {ftype}, {index})")
    for idf, parent, enabled, grindex, index in CONTACT_FIELDS:
        ftype, cat, bottom = (str(v) for v in DATE_FIELDS.get(idf, ("NULL", "NULL", "NULL")))
        out.append("INSERT INTO CONTACTFIELDS (IDFIELD, IDPARENT, LASTCHANGED, ENABLED, NAME, GRINDEX, FIELDTYPE, "
                   f"TASKCATEGORY, SHOWATBOTTOM, DEFFIELDINDEX, FIELDVALUES) VALUES ({idf}, {parent}, {BUILTIN}, "
                   f"{enabled}, NULL, {grindex}, {ftype}, {cat}, {bottom}, {index}, NULL)")
    out += [fields_row_sql(r) for r in default_columns()]
    return out
