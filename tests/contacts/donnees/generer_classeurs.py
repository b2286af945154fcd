#!/usr/bin/python3
"""Writes the .xls test files of the contact readers with Debian's python3-xlwt.

Run offline from this folder: /usr/bin/python3 generer_classeurs.py
The outputs are committed beside this script; the fuzz corpus seeds go to
tools/fuzz-contacts/corpus/xls. Everything is deterministic (no dates, fixed
pseudo-random sequence), so running it again gives the same contents.
"""
import os
import random

import xlwt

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
    graines_corpus()
