#pragma once

#include <QString>

#include <functional>
#include <memory>

// The progress window of a long synchronous load on the GUI thread (the
// notarial service's folder lists, searches and downloads). The core draws no
// window: the screens install a factory of real windows (modal, without parent,
// cancel button or title bar); without one a load shows nothing. The loader
// itself lets the event loop run between its steps.
class ProgressionChargement
{
public:
    virtual ~ProgressionChargement() = default;

    // Shows the window with that title, label and range (0 to 0: busy).
    virtual void afficher(const QString& titre, const QString& libelle, int minimum, int maximum) = 0;
    virtual void setLibelle(const QString& libelle) = 0;
    virtual void setPlage(int minimum, int maximum) = 0;
    virtual void setValeur(int valeur) = 0;
    virtual void fermer() = 0;

    using Fabrique = std::function<std::unique_ptr<ProgressionChargement>()>;

    // Process-wide; an empty factory goes back to showing nothing.
    static void setFabrique(Fabrique fabrique);
    // A new window of the installed factory, never null.
    static std::unique_ptr<ProgressionChargement> creer();

    // A window shown for one scope: closed at the latest when the scope ends,
    // an exception included.
    class Ouverte
    {
    public:
        Ouverte(const QString& titre, const QString& libelle, int minimum, int maximum);
        ~Ouverte();
        Ouverte(const Ouverte&) = delete;
        Ouverte& operator=(const Ouverte&) = delete;

        ProgressionChargement* operator->() const { return m_fenetre.get(); }
        ProgressionChargement* get() const { return m_fenetre.get(); }
        void fermer();

    private:
        std::unique_ptr<ProgressionChargement> m_fenetre;
        bool m_ouverte = true;
    };
};
