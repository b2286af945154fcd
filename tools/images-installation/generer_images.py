#!/usr/bin/python3
"""Draws the pictures that the screens load from "rsc/" (icons, logo, splash,
postage stamps, busy animation) with Debian's python3-pil.

Run offline from anywhere: /usr/bin/python3 tools/images-installation/generer_images.py
The outputs are committed under data/rsc/ and installed beside the programs.
They are plain drawings of our own; running the script again gives the same
files (no dates, no randomness).
"""
import os

from PIL import Image, ImageDraw, ImageFont

ICI = os.path.dirname(os.path.abspath(__file__))
RSC = os.path.join(ICI, '..', '..', 'data', 'rsc')
TIMBRES = os.path.join(RSC, 'timbres')

BLEU = (23, 62, 128)
BLEU_CLAIR = (120, 160, 220)
ROUGE = (200, 30, 30)
VERT = (30, 140, 60)
OR = (230, 180, 30)
BLANC = (255, 255, 255)
GRIS = (120, 120, 120)


def police(taille, gras=False):
    nom = 'DejaVuSans-Bold.ttf' if gras else 'DejaVuSans.ttf'
    for dossier in ('/usr/share/fonts/truetype/dejavu',):
        chemin = os.path.join(dossier, nom)
        if os.path.exists(chemin):
            return ImageFont.truetype(chemin, taille)
    return ImageFont.load_default()


def texte_centre(dessin, boite, texte, fonte, couleur):
    x0, y0, x1, y1 = boite
    g = dessin.textbbox((0, 0), texte, font=fonte)
    l, h = g[2] - g[0], g[3] - g[1]
    dessin.text((x0 + (x1 - x0 - l) / 2 - g[0], y0 + (y1 - y0 - h) / 2 - g[1]), texte, font=fonte, fill=couleur)


def enveloppe(taille, fond, trait):
    img = Image.new('RGB', (taille, taille), fond)
    d = ImageDraw.Draw(img)
    m = taille // 8
    d.rectangle((m, 2 * m, taille - m - 1, taille - 2 * m - 1), outline=trait, width=max(1, taille // 16))
    d.line((m, 2 * m, taille // 2, taille // 2), fill=trait, width=max(1, taille // 16))
    d.line((taille - m - 1, 2 * m, taille // 2, taille // 2), fill=trait, width=max(1, taille // 16))
    return img


def sauver(img, nom, **options):
    chemin = os.path.join(RSC, nom)
    os.makedirs(os.path.dirname(chemin), exist_ok=True)
    if nom.endswith('.gif'):
        img = img.convert('P', palette=Image.ADAPTIVE, colors=64)
    if nom.endswith('.jpg'):
        options.setdefault('quality', 90)
    img.save(chemin, **options)


def logo(largeur, hauteur):
    img = Image.new('RGB', (largeur, hauteur), BLANC)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((2, 2, largeur - 3, hauteur - 3), radius=hauteur // 5, fill=BLEU)
    texte_centre(d, (0, 0, largeur, hauteur), 'Quorvane', police(hauteur // 3, True), BLANC)
    return img


def oeil(ouvert):
    img = Image.new('RGB', (16, 16), BLANC)
    d = ImageDraw.Draw(img)
    d.ellipse((1, 4, 14, 11), outline=BLEU, width=1)
    d.ellipse((6, 6, 9, 9), fill=BLEU)
    if not ouvert:
        d.line((2, 14, 14, 2), fill=ROUGE, width=2)
    return img


def timbre(libelle, couleur, lettre_t):
    img = Image.new('RGB', (60, 72), BLANC)
    d = ImageDraw.Draw(img)
    for x in range(0, 60, 6):
        d.ellipse((x, -3, x + 5, 2), fill=GRIS)
        d.ellipse((x, 69, x + 5, 74), fill=GRIS)
    d.rectangle((4, 5, 55, 66), fill=couleur)
    texte_centre(d, (4, 8, 55, 30), 'QV', police(16, True), BLANC)
    texte_centre(d, (4, 32, 55, 48), libelle, police(9, True), BLANC)
    if lettre_t:
        d.ellipse((20, 48, 39, 65), fill=BLANC)
        texte_centre(d, (20, 48, 39, 65), 'T', police(12, True), couleur)
    return img


def chargement():
    images = []
    for i in range(8):
        img = Image.new('RGB', (20, 20), BLANC)
        d = ImageDraw.Draw(img)
        for j in range(8):
            couleur = BLEU if j == i else BLEU_CLAIR
            x = 10 + 7 * [0, 0.7, 1, 0.7, 0, -0.7, -1, -0.7][j]
            y = 10 + 7 * [-1, -0.7, 0, 0.7, 1, 0.7, 0, -0.7][j]
            d.ellipse((x - 2, y - 2, x + 2, y + 2), fill=couleur)
        images.append(img.convert('P', palette=Image.ADAPTIVE, colors=16))
    images[0].save(os.path.join(RSC, 'loading.gif'), save_all=True, append_images=images[1:], duration=100, loop=0)


def main():
    icone = enveloppe(32, BLEU, BLANC)
    sauver(icone, 'icone.gif')
    maj = Image.new('RGB', (16, 16), BLANC)
    d = ImageDraw.Draw(maj)
    d.arc((2, 2, 13, 13), 30, 330, fill=VERT, width=2)
    d.polygon([(11, 1), (15, 5), (10, 6)], fill=VERT)
    sauver(maj, 'update.png')
    aide = Image.new('RGB', (16, 16), BLANC)
    d = ImageDraw.Draw(aide)
    d.ellipse((0, 0, 15, 15), fill=BLEU)
    texte_centre(d, (0, 0, 16, 16), '?', police(11, True), BLANC)
    sauver(aide, 'icone_aide.png')
    tel = Image.new('RGB', (24, 24), BLANC)
    d = ImageDraw.Draw(tel)
    d.rounded_rectangle((7, 2, 16, 21), radius=2, fill=BLEU)
    d.rectangle((9, 5, 14, 15), fill=BLANC)
    sauver(tel, 'telephone.jpg')
    sauver(oeil(True), 'pass_voir.gif')
    sauver(oeil(False), 'pass_cacher.gif')
    notaire = Image.new('RGB', (16, 16), BLANC)
    d = ImageDraw.Draw(notaire)
    d.rectangle((2, 1, 13, 14), outline=OR, width=2)
    d.line((5, 5, 10, 5), fill=OR)
    d.line((5, 8, 10, 8), fill=OR)
    sauver(notaire, 'r-Are_icone.gif')
    grand_notaire = Image.new('RGB', (64, 64), BLANC)
    d = ImageDraw.Draw(grand_notaire)
    d.rectangle((10, 4, 53, 59), outline=OR, width=3)
    for y in (16, 26, 36, 46):
        d.line((18, y, 45, y), fill=OR, width=2)
    sauver(grand_notaire, 'r-Are.png')
    sauver(logo(160, 60), 'logo.gif')
    splash = Image.new('RGB', (400, 240), BLANC)
    splash.paste(logo(320, 120), (40, 40))
    d = ImageDraw.Draw(splash)
    texte_centre(d, (0, 170, 400, 200), 'Opérateur postal numérique', police(16), BLEU)
    sauver(splash, 'splash.jpg')
    eidas = Image.new('RGB', (48, 48), BLANC)
    d = ImageDraw.Draw(eidas)
    d.ellipse((2, 2, 45, 45), fill=BLEU)
    texte_centre(d, (0, 0, 48, 48), 'eID', police(13, True), OR)
    sauver(eidas, 'eidas.png')
    imprimante = Image.new('RGB', (32, 32), BLANC)
    d = ImageDraw.Draw(imprimante)
    d.rectangle((8, 2, 23, 12), outline=GRIS, width=2)
    d.rectangle((2, 12, 29, 23), fill=GRIS)
    d.rectangle((8, 20, 23, 30), fill=BLANC, outline=GRIS, width=2)
    sauver(imprimante, 'printer.png')
    certificat = Image.new('RGB', (48, 48), BLANC)
    d = ImageDraw.Draw(certificat)
    d.rectangle((4, 6, 43, 35), outline=BLEU, width=2)
    d.line((10, 14, 37, 14), fill=BLEU)
    d.line((10, 20, 30, 20), fill=BLEU)
    d.ellipse((28, 26, 42, 40), fill=ROUGE)
    sauver(certificat, 'certificat.gif')
    echec = Image.new('RGB', (16, 16), BLANC)
    d = ImageDraw.Draw(echec)
    d.ellipse((0, 0, 15, 15), fill=ROUGE)
    d.line((4, 4, 11, 11), fill=BLANC, width=2)
    d.line((11, 4, 4, 11), fill=BLANC, width=2)
    sauver(echec, 'icone_echec.png')
    chargement()
    niveaux = [('simple', 'SIMPLE', BLEU_CLAIR), ('prioritaire', 'PRIO', VERT), ('confirme', 'CONF', OR),
               ('reco', 'RECO', ROUGE), ('reco-ar', 'RECO AR', BLEU)]
    for nom, libelle, couleur in niveaux:
        sauver(timbre(libelle, couleur, False), os.path.join('timbres', 'timbre-qv-%s.bmp' % nom))
        sauver(timbre(libelle, couleur, True), os.path.join('timbres', 'timbre-qv-%s-t.bmp' % nom))


if __name__ == '__main__':
    main()
