# Read by ctest after the discovered tests: the entries that take longer than
# the common time-out under the sanitizers on a loaded machine, each with a
# few times its usual time. RUNNER_TEST_TIMEOUT tells the test its time-out:
# every wait of the test support ends shortly before it
# (tests/support/test_deadline.h). The time-out is also the
# entry's cost, so that a parallel ctest with no times of its own yet (a
# fresh clone) starts the slow entries first instead of ending on them.
set(slow_tests
  # Whole-game scenarios on the sanitizer build's pyrel, several runs each.
  "GameHarness.TheMenuTreeOpensItsGroupsSetsItsFlagsAndLeadsToEachRoom:420"
  # Thirty runs of the plain runner, each refusing its scenario.
  "Harness.ABadScenarioIsRefusedBeforeFrameZeroWithItsLineAndReason:180"
  "PuzzleGame.TheHiddenWordCountsOnlyInsideItsWindow:210"
  "PuzzleGame.AFreshSavesRoadFromTheMenuThroughPuzzleOneToPuzzleTwo:180"
  "PuzzleGame.PassingNineteenOrTwentyReturnsToTheSelect:120"
  "PuzzleGame.EveryButtonLeadsToItsRoomAndAnOverlapIsTakenByBoth:150"
  "PuzzleGame.TwentyRetriesOfAPuzzleLeaveNothingBehind:120"
  "OptionsGame.RoomChangesVisitsAndDragsLeaveNoContainersBehind:210"
  "OptionsGame.TheStickWalksTheMenuOncePerEightStepsInAnyWindowSize:210"
  "OptionsGame.CapturesKeepTheSideOfModifiersAndTheKeypadAndRefuseFunctionKeys:180"
  "OptionsGame.TheMusicControllerFadesCrossFadesAndRotates:150"
  "EnemiesGame.ActiveKindsFireTheirPatternsOnTheirSteps:180"
  "EnemiesGame.KindsStartOutsideTheRoomAndEnterByTheirEndDistance:150"
  "EnemiesGame.KillsLeaveNoParticleSystemsOrTypesBehind:120"
  "PyrelCombos.EachEffectFiresItsVolleysAndEndsAtItsStep:180"
  "PuzzlePieces.CirclingTargetsGoRoundTheirPlaceAndResetAfterAFullTurn:120"
  "PuzzlePieces.TheMovingGateSlidesInAndSways:120"
  "PowerUpsGame.EnteringSurvivalAgainLeavesNoListsOrParticlesBehind:180"
  "SaveStatsGame.ALostRunWritesItsStatsTakesInitialsAndListsTheScoreOnTheBoard:210"
  "SaveStatsGame.AnEmptyBoxPostsAnEmptyName:180"
  "SaveStatsGame.ARunQuitWithoutTheNameEntryIsWrittenAndNotMergedIntoTheNext:180"
  "SaveStatsGame.TheRunTimeTextRoundsEachPart:240"
  "SaveStatsGame.TypedTextBeyondThreeCharactersIsRefusedAndAnyCharacterIsTaken:120"
  "SaveStatsGame.WithoutAServerTheBoardDrawsTheErrorLineAndThePostWaitsForTheNextStart:330"
  "TutorialGame.SectionOneTasksEndOnTheirOwnTests:300"
  "TutorialGame.InstructionsNameTheBoundKeysInTheTextBox:120"
  "TutorialGame.TurretPracticePassesUnhitAndRunsAgainAfterAHit:150"
  "TutorialGame.APlaythroughByInputAloneRecordsCompletionAndReturnsToTheMenu:240"
  "StoryStageGame.TheStageRunsEachKeyOnItsStepBringsOnTheBossAndKeepsItOnDeath:400"
  "PuzzleSolutions.TheTwentyInARowFromTheLogoByInputAlone:300"
  "StoryStageGame.WithoutInputTheSlidesLast540240660And540StepsThenTheFadeIsAsked:300"
  "SaveStatsGame.ClosingTheGameDuringARunWritesTheRun:210"
  "SaveStatsGame.InitialsThatAreNoTextFallBackToTheirDefault:150"
  "OnlineClient.PlainHttpGoesOnlyToThisMachineOnEveryHop:360"
  # Whole-game scenarios on the sanitizer build that took more than two
  # fifths of the common time-out in the soak (busy loops on every core).
  "EnemiesGame.APodPlacesItsLineInOneStepAndAClusterStreamsItsCount:90"
  "EnemiesGame.ASteeredShipMeetsSurvivalWaves:120"
  "EnemiesGame.AnExplosionLeftByARoomChangeLeavesNothingBehind:150"
  "GameHarness.APyrelLeavesTheGameFiftyPixelsOutsideTheRoom:120"
  "GameHarness.EachPlayerMergeRuleFiresItsFanChargeAndDust:90"
  "GameHarness.EscapeFreezesSurvivalAndTheButtonsComeOnceTheCurtainRests:90"
  "GameHarness.HoveringPlaysOnceAndKeepsOneArcAtTheButton:90"
  "GameHarness.ResumeOptionsAndQuitOfThePause:150"
  "GameHarness.SurvivalAndPuzzlesSkipTheirIntroductionsOnceSeen:120"
  "GameHarness.TheIntroShipWaitsForTheCurtainAndCyclesIn26Steps:120"
  "GameHarness.TheLogoGoesOnToTheStoryOnItsStepOrOnASkip:150"
  "GameHarness.ThePadsBackButtonReturnsAGroupAndBack2IgnoresTheMouse:90"
  "GameHarness.TwoEscapesBeforeTheCurtainRestsShowNoButtons:90"
  "OnlineClient.BoardRowsThatAreNotMapsAreLeftOut:90"
  # Two and a half times the run that met its deadline in a soak on 8 cores
  # with a busy loop on each (82 s and 58 s).
  "OptionsGame.TheToggleSwitchesFullScreenAndStartsOffEachVisit:210"
  "PowerUpsGame.AutofireCutsTheCooldownsForItsTimeThenGivesThemBack:150"
  "OptionsGame.DuplicatesAreMarkedAndRefusedWhileEscapeIsHeld:120"
  "OptionsGame.PadDetectionFixesTheDeviceAndTheLayout:90"
  "OptionsGame.TheMusicKnobStoresItsVolumeEachHeldStepAndTheMusicFollows:90"
  "PuzzleGame.AFailedPuzzleLocksTheShipShowsAHintAndRestartsTheSameLevel:90"
  "PuzzleGame.AnUnreadableOrIncompleteFileReadsOneAndTheNextPassIsKept:90"
  "PuzzleGame.FurthestLevelIsStoredWhenRaisedAndTwentyOneComesBackToTwenty:90"
  "PuzzleGame.PassingPuzzleOneShowsPassedRaisesTheLevelAndLeadsToPuzzleTwo:90"
  "PuzzleGame.TheFigureJumpsTwiceFallsAtMostTenAndStopsFlush:90"
  "PuzzleGame.TheSkipBoxWritesOnEachClickAndBothRoadsLeadToTheSelect:90"
  "SaveStatsGame.ARefusedSecondSetUpShowsTheSorryPopUpAndPostsNothing:120"
  "SaveStatsGame.ThePreSurvivalScreenWaitsForThePanelWritesSkipSurvivalAndLeadsToTheRun:90"
  "ShipGame.TheBeamHitsTheFirstActiveTargetUntilTheBarRunsOut:90"
  "TutorialGame.TheIntroShowsFourSlidesAndHandsOverToSectionOne:90"
  # Ten rounds of a game mode each, in the tree without the sanitizers.
  "GameLeaks.SurvivalLeftByThePausesQuit:400"
  "GameLeaks.SurvivalLeftByDeathAndTheNameEntry:400"
  "GameLeaks.PuzzlesLeftByEscapeAndTheLevelSelectsBack:300"
  "GameLeaks.TheTutorialLeftByItsEnd:200"
  "GameLeaks.TheBossesAttackThenTheRoomsEnd:120")
foreach(entry ${slow_tests})
  string(REPLACE ":" ";" fields ${entry})
  list(GET fields 0 name)
  list(GET fields 1 seconds)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${seconds} COST ${seconds}
    ENVIRONMENT_MODIFICATION "RUNNER_TEST_TIMEOUT=set:${seconds}")
endforeach()
