// The commands of the window's buttons.

#include "app/ClientStart.h"
#include "app/Links.h"
#include "app/MainWnd.h"

#include "engine/Settings.h"
#include "platform/Host.h"
#include "platform/Resources.h"

void TMainForm::CloseBtnClick(QObject*)
{
    // At once: no window is destroyed and no run is waited for.
    platform::exitProcess(0);
}

void TMainForm::MinBtnClick(QObject*)
{
    if (MainForm) {
        MainForm->showMinimized();
    }
}

void TMainForm::ForumBtnClick(QObject*)
{
    openWebAddress(links::forum);
}

void TMainForm::FbBtnClick(QObject*)
{
    openWebAddress(links::facebook);
}

void TMainForm::WebsiteBtnClick(QObject*)
{
    openWebAddress(linkAddresses().website);
}

void TMainForm::AccountBtnClick(QObject*)
{
    openWebAddress(linkAddresses().signUp);
}

void TMainForm::DiscordBtnClick(QObject*)
{
    openWebAddress(linkAddresses().chat);
}

void TMainForm::DonateBtnClick(QObject*)
{
    openWebAddress(linkAddresses().signIn);
}

void TMainForm::FullCheckBtnClick(QObject*)
{
    if (runActive()) {
        return; // the buttons come back only when the run has ended
    }
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    startUpdateThread(true);
}

void TMainForm::StartBtnClick(QObject*)
{
    // A client that cannot be started is not reported; the launcher closes anyway.
    startProgram(clientProgram(platform::Resources::executablePath(), AppSettings.clientPath));
    if (MainForm) {
        MainForm->close();
    }
}

void TMainForm::engBtnClick(QObject*)
{
    switchLanguage(controlTag(engBtn));
}

void TMainForm::secondlangBtnClick(QObject*)
{
    switchLanguage(controlTag(secondlangBtn));
}
