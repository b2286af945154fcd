// The background of the face-to-face identification form: 1654 x 2339 pixels
// (A4 at 200 pixels per inch). The form prints its fields at fixed pixel
// positions of this image (baseline starts, origin at the top-left corner), so
// the captions, lines and boxes here are laid out around those positions.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QTextStream>

namespace
{
const int LARGEUR = 1654;
const int HAUTEUR = 2339;

struct Champ
{
    int x;
    int y;
    int fin; // right end of the writing line
    int xLegende;
    int yLegende;
    const char* legende;
};

struct Case
{
    int x;
    int y;
    const char* libelle;
};

void legende(QPainter& p, int x, int y, const QString& texte, int taille = 22, bool gras = false)
{
    QFont police(QStringLiteral("DejaVu Sans"));
    police.setPixelSize(taille);
    police.setBold(gras);
    p.setFont(police);
    p.drawText(x, y, texte);
}

void ligneEcriture(QPainter& p, int x, int y, int fin)
{
    p.setPen(QPen(QColor(150, 150, 150), 2, Qt::DotLine));
    p.drawLine(x, y + 8, fin, y + 8);
    p.setPen(QPen(Qt::black, 2));
}
} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: fond-face-a-face <fichier.jpg>\n";
        return 1;
    }

    QImage image(LARGEUR, HAUTEUR, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));

    // A frame along the edges, so that where the image lies on the page shows.
    p.setPen(QPen(QColor(90, 90, 90), 8));
    p.drawRect(4, 4, LARGEUR - 8, HAUTEUR - 8);
    p.setPen(QPen(Qt::black, 2));

    legende(p, 130, 170, QStringLiteral("Fiche d'identification en face à face"), 52, true);
    legende(p, 130, 230, QStringLiteral("Vérification de l'identité d'un destinataire de lettres recommandées électroniques"), 26);

    // Captions beside the line in the tight rows of the profile, above it elsewhere.
    const Champ champs[] = {
        {395, 385, 860, 395, 349, "Transmission"},
        {905, 400, 1520, 905, 364, "Vérifié par"},
        {581, 560, 1520, 581, 524, "Objet"},
        {434, 753, 860, 130, 753, "Civilité"},
        {434, 811, 860, 130, 811, "Nom"},
        {434, 869, 860, 130, 869, "Prénom"},
        {434, 927, 860, 130, 927, "Adresse"},
        {434, 985, 860, 130, 985, "Complément d'adresse"},
        {434, 1043, 860, 130, 1043, "Code postal"},
        {1048, 753, 1520, 880, 753, "Commune"},
        {1048, 811, 1520, 880, 811, "Entreprise"},
        {1048, 869, 1520, 880, 869, "Fonction"},
        {1048, 927, 1520, 880, 927, "Courriel"},
        {1182, 985, 1520, 880, 985, "Téléphone"},
        {1094, 1254, 1520, 0, 0, nullptr},
        {530, 1682, 860, 530, 1646, "Valable jusqu'au"},
        {1331, 1682, 1520, 1331, 1646, "Nationalité"},
        {420, 1785, 860, 300, 1785, "Fait le"},
        {281, 1959, 860, 281, 1923, "Observations"},
        {1055, 1937, 1520, 1055, 1901, "Observations du vérificateur"},
    };
    for (const Champ& c : champs) {
        if (c.legende)
            legende(p, c.xLegende, c.yLegende, QString::fromUtf8(c.legende), 22);
        ligneEcriture(p, c.x, c.y, c.fin);
    }

    legende(p, 130, 690, QStringLiteral("Identité du destinataire"), 30, true);
    legende(p, 130, 1110, QStringLiteral("Pièces d'identité présentées"), 30, true);
    legende(p, 130, 1350, QStringLiteral("Justificatifs complémentaires"), 30, true);
    legende(p, 130, 1620, QStringLiteral("Validité et nationalité"), 30, true);
    legende(p, 130, 1880, QStringLiteral("Signatures"), 30, true);

    // The form prints an "x" with its baseline start at each box's position.
    const Case cases[] = {
        {273, 1159, "Carte nationale d'identité"}, {273, 1207, "Passeport"},
        {273, 1255, "Titre de séjour"},            {953, 1159, "Permis de conduire"},
        {953, 1207, "Carte professionnelle"},      {953, 1257, "Autre :"},
        {273, 1397, "Justificatif de domicile"},   {273, 1445, "Avis d'imposition"},
        {273, 1493, "Relevé d'identité bancaire"}, {273, 1541, "Extrait Kbis"},
        {953, 1397, "Pouvoir"},                    {953, 1445, "Statuts de la société"},
        {953, 1543, "Acte de nomination"},         {953, 1493, "Carte d'électeur"},
        {899, 1684, "Pièce en cours de validité"},
    };
    for (const Case& c : cases) {
        p.drawRect(c.x - 8, c.y - 30, 36, 36);
        legende(p, c.x + 46, c.y, QString::fromUtf8(c.libelle), 22);
    }

    p.drawRect(130, 1990, 700, 220);
    p.drawRect(900, 1990, 620, 220);
    legende(p, 150, 2030, QStringLiteral("Signature du destinataire"), 20);
    legende(p, 920, 2030, QStringLiteral("Signature du vérificateur"), 20);
    p.end();

    if (!image.save(QString::fromLocal8Bit(argv[1]), "JPG", 85)) {
        QTextStream(stderr) << "fond-face-a-face: impossible d'ecrire " << argv[1] << "\n";
        return 2;
    }
    return 0;
}
