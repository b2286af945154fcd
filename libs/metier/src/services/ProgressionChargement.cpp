/*
 * Progress windows come from a factory held in a function-local static. When no factory is set, or
 * the factory yields null, creer falls back to a window that does nothing, so callers never test
 * for null. Ouverte shows its window when built and closes it once, through fermer or through its
 * destructor.
 */
#include "services/ProgressionChargement.h"

namespace
{
class ProgressionInvisible final : public ProgressionChargement
{
public:
    void afficher(const QString&, const QString&, int, int) override {}
    void setLibelle(const QString&) override {}
    void setPlage(int, int) override {}
    void setValeur(int) override {}
    void fermer() override {}
};

ProgressionChargement::Fabrique& fabriqueInstallee()
{
    static ProgressionChargement::Fabrique fabrique;
    return fabrique;
}
} // namespace

void ProgressionChargement::setFabrique(Fabrique fabrique)
{
    fabriqueInstallee() = std::move(fabrique);
}

std::unique_ptr<ProgressionChargement> ProgressionChargement::creer()
{
    if (const Fabrique& fabrique = fabriqueInstallee()) {
        if (std::unique_ptr<ProgressionChargement> fenetre = fabrique())
            return fenetre;
    }
    return std::make_unique<ProgressionInvisible>();
}

ProgressionChargement::Ouverte::Ouverte(const QString& titre, const QString& libelle, int minimum, int maximum)
    : m_fenetre(creer())
{
    m_fenetre->afficher(titre, libelle, minimum, maximum);
}

ProgressionChargement::Ouverte::~Ouverte()
{
    fermer();
}

void ProgressionChargement::Ouverte::fermer()
{
    // m_ouverte makes the close happen once, even when fermer runs before the destructor.
    if (m_ouverte) {
        m_ouverte = false;
        m_fenetre->fermer();
    }
}
