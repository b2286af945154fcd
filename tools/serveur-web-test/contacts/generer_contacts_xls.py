#!/usr/bin/python3
"""Writes contacts.xls, the workbook that RouteContactsWeb publishes, with
Debian's python3-xlwt. Run offline from this folder:
    /usr/bin/python3 generer_contacts_xls.py
The output is committed beside this script; it holds no date, so running the
script again gives the same contacts.
"""
import os

import xlwt

ICI = os.path.dirname(os.path.abspath(__file__))

LIGNES = [
    ['Catégorie', 'Civilité', 'Prénom', 'Nom', 'Entreprise', 'Adresse', 'Code postal', 'Commune', 'Email',
     'Téléphone'],
    ['particulier', 'Mme', 'Zoé', 'Garçon', '', '8 quai Saint-Étienne', 25000, 'Besançon', 'zoe.garcon@exemple.fr',
     612121212],
    ['pro', 'M.', 'Jérôme', 'Bœuf', 'Cœur & Fils', '1 rue Nationale', 45000, 'Orléans', '', ''],
]

livre = xlwt.Workbook()
feuille = livre.add_sheet('Contacts')
for r, ligne in enumerate(LIGNES):
    for c, valeur in enumerate(ligne):
        if valeur != '':
            feuille.write(r, c, valeur)
livre.save(os.path.join(ICI, 'contacts.xls'))
