#!/usr/bin/python3
"""Writes a contact workbook for the reader benchmark with Debian's python3-xlwt.

    generer_classeur.py <file.xls> <rows> <column groups>

Each column group is the 11 columns of a contact (texts with accents and whole
numbers), so 2 and 4 groups give files twice and four times as large with the
same number of rows (a sheet holds at most 65,536 rows).
"""
import sys

import xlwt

NOMS = ['Dupont', 'Lefèvre', 'Garçon', 'Bœuf', 'Côté', 'Martin', 'Bernard', 'Petit']
PRENOMS = ['Éloïse', 'Hélène', 'François', 'Zoé', 'Noël', 'Chloé', 'Jérôme', 'Luc']
COMMUNES = ['Nîmes', 'Besançon', 'Orléans', 'Saint-Étienne', 'Lyon', 'Paris', 'Rennes']
ENTETE = ['Civilité', 'Nom', 'Prénom', 'Entreprise', 'Adresse', 'Code postal',
          'Commune', 'Pays', 'Email', 'Téléphone', 'Fax']


def main():
    chemin, lignes, groupes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    livre = xlwt.Workbook()
    feuille = livre.add_sheet('Contacts')
    for g in range(groupes):
        for c, titre in enumerate(ENTETE):
            feuille.write(0, g * 11 + c, '%s %d' % (titre, g + 1))
    for r in range(1, lignes):
        ligne = feuille.row(r)
        for g in range(groupes):
            i = r * groupes + g
            base = g * 11
            ligne.write(base + 0, 'Mme' if i % 2 else 'M.')
            ligne.write(base + 1, '%s %d' % (NOMS[i % 8], i))
            ligne.write(base + 2, PRENOMS[i % 7])
            ligne.write(base + 3, 'Société %d' % (i % 5000))
            ligne.write(base + 4, '%d rue de la République' % (i % 200 + 1))
            ligne.write(base + 5, 10000 + i % 85000)
            ligne.write(base + 6, COMMUNES[i % 7])
            ligne.write(base + 7, 'France')
            ligne.write(base + 8, 'contact%d@exemple.fr' % i)
            ligne.write(base + 9, 100000000 + i * 7 % 99999999)
            ligne.write(base + 10, 33100000000 + i)
        if r % 1000 == 0:
            feuille.flush_row_data()
    livre.save(chemin)


if __name__ == '__main__':
    main()
