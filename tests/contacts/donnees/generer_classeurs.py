#!/usr/bin/python3
"""Writes the .xls test files of the contact readers with Debian's python3-xlwt.

Run offline from this folder: /usr/bin/python3 generer_classeurs.py
The outputs are committed beside this script; the fuzz corpus seeds go to
tools/fuzz-contacts/corpus/xls. Everything is deterministic (no dates, fixed
pseudo-random sequence), so running it again gives the same contents.

The "enregistrements_*" workbooks hold records that xlwt does not write (cells
without ROW records, a data table's TABLE record, merged cells between cells,
the older FORMULA id 0x0406, LABEL and RSTRING cells, formula results): xlwt
writes the workbook, the first sheet's records are then rewritten here, and
xlwt's compound-file writer saves the stream. Each one's expected cell texts,
"<name>.attendu.tsv", are read back from the file by python3-xlrd, not by the
reader under test.
"""
import os
import random
import struct

import xlrd
import xlwt
from xlwt.CompoundDoc import XlsDoc

ICI = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(ICI, '..', '..', '..', 'tools', 'fuzz-contacts', 'corpus', 'xls')

ENTETE = ['Civilité', 'Nom', 'Prénom', 'Entreprise', 'Adresse', 'Code postal',
          'Commune', 'Pays', 'Email', 'Téléphone', 'Fax']
NOMS = ['Dupont', 'Lefèvre', 'Müller', 'Garçon', 'Bœuf', 'Côté', 'Næss', 'Ångström']
PRENOMS = ['Éloïse', 'Hélène', 'François', 'Zoé', 'Noël', 'Chloé', 'Jérôme']
COMMUNES = ['Nîmes', 'Besançon', 'Orléans', 'Saint-Étienne', 'Sœurs-sur-Mer']


def contacts(nombre, alea):
    """Rows of contacts: texts with accents (all in Windows-1252), whole numbers."""
    lignes = []
    for i in range(nombre):
        nom = '%s %d' % (alea.choice(NOMS), i)
        lignes.append([
            alea.choice(['M.', 'Mme', '']),
            nom,
            alea.choice(PRENOMS),
            'Société %d & Fils — 5 €' % (i % 97),
            '%d rue de la Paix' % (i % 300 + 1),
            75000 + i % 1000,                      # a number: no leading zero
            alea.choice(COMMUNES),
            'France',
            'contact.%d@exemple.fr' % i,
            600000000 + i * 7919 % 99999999,       # telephone typed as a number
            33100000000 + i,                       # eleven digits: a NUMBER record
        ])
    return lignes


def ecrire_feuille(feuille, lignes, premiere=0):
    for r, ligne in enumerate(lignes):
        for c, valeur in enumerate(ligne):
            if valeur != '':
                feuille.write(premiere + r, c, valeur)


def classeur_contacts():
    """Three sheets, none with a DBCELL record (xlwt writes none)."""
    alea = random.Random(20240312)
    livre = xlwt.Workbook()
    contacts_feuille = livre.add_sheet('Contacts')
    ecrire_feuille(contacts_feuille, [ENTETE] + contacts(200, alea))
    suite = livre.add_sheet('Suite')
    ecrire_feuille(suite, [['Nom', 'Ville', 'Actif']])
    for r in (1, 2, 32767, 32768, 32769, 40000, 65535):
        ecrire_feuille(suite, [['Ligne %d' % r, 'Besançon', r % 2 == 0]], r)
    livre.add_sheet('Vide')
    livre.save(os.path.join(ICI, 'contacts_xlwt.xls'))


def classeur_petit(chemin):
    livre = xlwt.Workbook()
    feuille = livre.add_sheet('Contacts')
    ecrire_feuille(feuille, [['Nom', 'Prénom', 'Tél'], ['Dupont', 'Éloïse', 612345678],
                             ['Martin', 'Zoé', 33612345678], ['Cœur', '', True]])
    livre.save(chemin)


def classeur_nombres():
    """Numbers as xlwt stores them: RK with and without the /100 bit, NUMBER."""
    livre = xlwt.Workbook()
    feuille = livre.add_sheet('Nombres')
    valeurs = [612345678, 33612345678, 3.7, 3.70, 123.45, -7, 0, 1e15, True, False]
    for r, v in enumerate(valeurs):
        feuille.write(r, 0, v)
    feuille.write(len(valeurs), 0, xlwt.Formula('1+1'))
    livre.save(os.path.join(ICI, 'nombres_xlwt.xls'))


def classeur_textes_larges():
    """Strings stored with 16-bit characters: within Windows-1252, and beyond it."""
    livre = xlwt.Workbook()
    feuille = livre.add_sheet('Textes')
    for r, texte in enumerate(['Cœur', 'Prix 5 €', 'Łódź', 'abc Ωmega', 'Ŝ']):
        feuille.write(r, 0, texte)
    livre.save(os.path.join(ICI, 'textes_larges_xlwt.xls'))


# Cells of the "enregistrements" sheets: a contact per row, with names beyond
# Windows-1252 (Cyrillic, Vietnamese, Polish), a formula column whose results
# the file holds, and a note column of LABEL and RSTRING cells.
ENTETE_ENREGISTREMENTS = ['Civilité', 'Nom', 'Prénom', 'Ville', 'Code postal', 'Téléphone', 'Total', 'Note']
NOMS_MONDE = [('Иванов', 'Дмитрий', 'Москва'), ('Nguyễn', 'Thị Ánh', 'Đà Nẵng'),
              ('Trần', 'Văn Đức', 'Hồ Chí Minh'), ('Wójcik', 'Łucja', 'Łódź'),
              ('Lefèvre', 'Éloïse', 'Besançon'), ('Bœuf', 'Zoé', 'Sœurs-sur-Mer')]
# (kind, value) of the formula results, in turn.
RESULTATS = [('nombre', 3.7), ('texte', 'да'), ('booleen', True), ('nombre', 33612345678.0),
             ('texte', 'Có'), ('erreur', 0x2A), ('booleen', False), ('vide', None),
             ('texte', 'oui'), ('nombre', -0.4), ('nombre', 12.0)]
# (record, text) of the notes, in turn.
NOTES = [('label', 'à rappeler'), ('rstring', 'gọi lại'), ('label', 'позвонить'),
         ('sst', 'Ωmega'), ('rstring', 'Noël'), ('label', '')]
COLONNE_TOTAL = 6
COLONNE_NOTE = 7
LIGNES_ENREGISTREMENTS = 70


def texte_format(texte):
    """A text as the format holds it: 16-bit count, flags byte, characters."""
    try:
        return struct.pack('<HB', len(texte), 0) + texte.encode('latin-1')
    except UnicodeEncodeError:
        octets = texte.encode('utf-16-le')
        return struct.pack('<HB', len(octets) // 2, 1) + octets


def enregistrement(type_, donnees):
    return struct.pack('<HH', type_, len(donnees)) + donnees


def lire_enregistrements(flux):
    """The (type, data) records of a workbook stream."""
    liste, p = [], 0
    while p + 4 <= len(flux):
        type_, longueur = struct.unpack_from('<HH', flux, p)
        liste.append((type_, flux[p + 4:p + 4 + longueur]))
        p += 4 + longueur
    return liste


def resultat(genre, valeur):
    """The 8 bytes of a formula's result."""
    if genre == 'nombre':
        return struct.pack('<d', valeur)
    code = {'texte': (0, 0), 'booleen': (1, int(bool(valeur))), 'erreur': (2, valeur or 0), 'vide': (3, 0)}[genre]
    return bytes([code[0], 0, code[1], 0, 0, 0, 0xFF, 0xFF])


def feuille_enregistrements(livre):
    """Writes the first sheet with xlwt; returns what the rewrite needs per cell."""
    feuille = livre.add_sheet('Contacts')
    for c, titre in enumerate(ENTETE_ENREGISTREMENTS):
        feuille.write(0, c, titre)
    formules, notes = {}, {}
    for r in range(1, LIGNES_ENREGISTREMENTS):
        nom, prenom, ville = NOMS_MONDE[r % len(NOMS_MONDE)]
        feuille.write(r, 0, 'M.' if r % 2 else 'Mme')
        feuille.write(r, 1, '%s %d' % (nom, r))
        feuille.write(r, 2, prenom)
        feuille.write(r, 3, ville)
        feuille.write(r, 4, 10000 + r * 37)
        feuille.write(r, 5, 33100000000 + r)
        feuille.write(r, COLONNE_TOTAL, xlwt.Formula('%d+1' % r))
        formules[r] = RESULTATS[r % len(RESULTATS)]
        genre, texte = NOTES[r % len(NOTES)]
        if texte:
            # Written as a shared string; turned into its own record below.
            feuille.write(r, COLONNE_NOTE, texte)
            notes[r] = (genre, texte)
    # A second sheet, so that the first one's end is seen before another BOF.
    livre.add_sheet('Suite').write(0, 0, 'fin')
    return formules, notes


def reecrire_cellule(type_, donnees, formules, notes, ancien_numero, ligne_table):
    """The records that replace one cell record of the first sheet."""
    if len(donnees) < 4:
        return [(type_, donnees)]
    r, c = struct.unpack_from('<HH', donnees)
    if type_ == 0x0006 and r in formules:
        genre, valeur = formules[r]
        donnees = donnees[:6] + resultat(genre, valeur) + donnees[14:]
        nouveaux = [(0x0406 if r % ancien_numero == 0 else 0x0006, donnees)]
        if r in ligne_table:
            # A data table over this one cell, as the format places it.
            nouveaux.append((0x0236, struct.pack('<HHBBHHHHH', r, r, c, c, 0, 0, 0, 0, 0)))
        if genre == 'texte':
            nouveaux.append((0x0207, texte_format(valeur)))
        return nouveaux
    if type_ == 0x00FD and c == COLONNE_NOTE and r in notes:
        genre, texte = notes[r]
        entete = struct.pack('<HHH', r, c, 15)
        if genre == 'label':
            return [(0x0204, entete + texte_format(texte))]
        if genre == 'rstring':
            runs = [(0, 0), (1, 0)]
            return [(0x00D6, entete + texte_format(texte) + struct.pack('<H', len(runs))
                     + b''.join(struct.pack('<HH', *run) for run in runs))]
    return [(type_, donnees)]


def classeur_enregistrements(nom, avec_row):
    """The first sheet's cells rewritten: with ROW records in blocks of 32 rows
    and a DBCELL after each (`avec_row`), or without any ROW or DBCELL. Both
    place a TABLE record and merged cells among the cells of the first rows."""
    livre = xlwt.Workbook()
    formules, notes = feuille_enregistrements(livre)
    enregs = lire_enregistrements(livre.get_biff_data())
    # Substreams: the globals, then the sheets.
    sous_flux, courant = [], []
    for type_, donnees in enregs:
        courant.append((type_, donnees))
        if type_ == 0x000A:
            sous_flux.append(courant)
            courant = []
    globales, premiere = sous_flux[0], sous_flux[1]
    # The rows of the first sheet: its ROW record and its cell records.
    debut = next(i for i, (t, _) in enumerate(premiere) if t == 0x0208)
    fin = debut
    lignes = {}
    while premiere[fin][0] not in (0x023E, 0x00E5, 0x000A):
        type_, donnees = premiere[fin]
        r = struct.unpack_from('<H', donnees)[0]
        lignes.setdefault(r, {'row': None, 'cellules': []})
        if type_ == 0x0208:
            lignes[r]['row'] = (type_, donnees)
        else:
            lignes[r]['cellules'].extend(
                reecrire_cellule(type_, donnees, formules, notes, 5, (2, 9)))
        fin += 1
    for r in (1, 3):
        # Merged cells among the cells of row r.
        lignes[r]['cellules'].insert(2, (0x00E5, struct.pack('<HHHHH', 1, r, r, 1, 2)))
    zone = []
    ordre = sorted(lignes)
    for b in range(0, len(ordre), 32):
        bloc = ordre[b:b + 32]
        if avec_row:
            zone += [lignes[r]['row'] for r in bloc]
        for r in bloc:
            zone += lignes[r]['cellules']
        if avec_row:
            zone.append((0x00D7, struct.pack('<I', 0) + b'\0\0' * len(bloc)))
    premiere = premiere[:debut] + zone + premiere[fin:]
    # The sheets' BOF positions in the BOUNDSHEET records.
    tailles = [sum(4 + len(d) for _, d in sf) for sf in [globales, premiere] + sous_flux[2:]]
    positions = [sum(tailles[:i + 1]) for i in range(len(tailles) - 1)]
    feuilles = iter(positions)
    globales = [(t, struct.pack('<I', next(feuilles)) + d[4:]) if t == 0x0085 else (t, d) for t, d in globales]
    flux = b''.join(enregistrement(t, d) for sf in [globales, premiere] + sous_flux[2:] for t, d in sf)
    chemin = os.path.join(ICI, nom)
    XlsDoc().save(chemin, flux)
    ecrire_attendu(chemin)


def texte_xlrd(cellule):
    """A cell's text as the contact reader gives it, from xlrd's reading."""
    if cellule.ctype == xlrd.XL_CELL_TEXT:
        return cellule.value
    if cellule.ctype == xlrd.XL_CELL_NUMBER:
        return '%.0f' % cellule.value
    if cellule.ctype == xlrd.XL_CELL_BOOLEAN:
        return '%d' % cellule.value
    return ''       # empty, blank, error


def ecrire_attendu(chemin):
    """The first sheet's rows as xlrd reads them: one line per row, the cell
    texts separated by tabs."""
    feuille = xlrd.open_workbook(chemin).sheet_by_index(0)
    with open(chemin + '.attendu.tsv', 'w', encoding='utf-8', newline='\n') as sortie:
        for r in range(feuille.nrows):
            sortie.write('\t'.join(texte_xlrd(feuille.cell(r, c)) for c in range(feuille.ncols)) + '\n')


def graines_corpus():
    os.makedirs(CORPUS, exist_ok=True)
    petit = os.path.join(CORPUS, 'petit.xls')
    classeur_petit(petit)
    with open(petit, 'rb') as f:
        octets = f.read()
    # A few damaged forms for the fuzzer to start from.
    with open(os.path.join(CORPUS, 'petit_tronque.xls'), 'wb') as f:
        f.write(octets[:len(octets) // 2])
    abime = bytearray(octets)
    for position in range(600, len(abime), 997):
        abime[position] ^= 0x5A
    with open(os.path.join(CORPUS, 'petit_abime.xls'), 'wb') as f:
        f.write(bytes(abime))
    with open(os.path.join(CORPUS, 'texte.xls'), 'wb') as f:
        f.write('Nom;Prénom\nDupont;Éloïse\n'.encode('cp1252'))


if __name__ == '__main__':
    classeur_contacts()
    classeur_nombres()
    classeur_textes_larges()
    classeur_enregistrements('enregistrements_sans_row.xls', avec_row=False)
    classeur_enregistrements('enregistrements_blocs.xls', avec_row=True)
    graines_corpus()
