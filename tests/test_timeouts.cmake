# Read by ctest after the discovered tests: the entries that take longer than
# the common time-out under the sanitizers on a loaded machine, each with a
# few times its usual time. RUNNER_TEST_TIMEOUT tells the test its time-out:
# it waits for the programs it starts until shortly before it
# (tools/archive/tests/Program_TestSupport.h). The time-out is also the
# entry's cost, so that a parallel ctest with no times of its own yet (a
# fresh clone) starts the slow entries first instead of ending on them.
set(slow_tests
  # Whole-game scenarios on the sanitizer build's pyrel, several runs each.
  "GameHarness.TheMenuTreeOpensItsGroupsSetsItsFlagsAndLeadsToEachRoom:180"
  # Thirty runs of the plain runner, each refusing its scenario.
  "Harness.ABadScenarioIsRefusedBeforeFrameZeroWithItsLineAndReason:180"
  "PuzzleGame.TheHiddenWordCountsOnlyInsideItsWindow:120"
  "PuzzleGame.AFreshSavesRoadFromTheMenuThroughPuzzleOneToPuzzleTwo:120"
  "PuzzleGame.PassingNineteenOrTwentyReturnsToTheSelect:120"
  "PuzzleGame.EveryButtonLeadsToItsRoomAndAnOverlapIsTakenByBoth:120"
  "PuzzleGame.TwentyRetriesOfAPuzzleLeaveNothingBehind:120"
  "OptionsGame.RoomChangesVisitsAndDragsLeaveNoContainersBehind:120"
  "OptionsGame.TheStickWalksTheMenuOncePerEightStepsInAnyWindowSize:120"
  "OptionsGame.CapturesKeepTheSideOfModifiersAndTheKeypadAndRefuseFunctionKeys:120"
  "OptionsGame.TheMusicControllerFadesCrossFadesAndRotates:120"
  "EnemiesGame.ActiveKindsFireTheirPatternsOnTheirSteps:120"
  "EnemiesGame.KindsStartOutsideTheRoomAndEnterByTheirEndDistance:120"
  "EnemiesGame.KillsLeaveNoParticleSystemsOrTypesBehind:120"
  "PyrelCombos.EachEffectFiresItsVolleysAndEndsAtItsStep:120"
  "PuzzlePieces.CirclingTargetsGoRoundTheirPlaceAndResetAfterAFullTurn:120"
  "PuzzlePieces.TheMovingGateSlidesInAndSways:120"
  "PowerUpsGame.EnteringSurvivalAgainLeavesNoListsOrParticlesBehind:120"
  "SaveStatsGame.ALostRunWritesItsStatsTakesInitialsAndListsTheScoreOnTheBoard:180"
  "SaveStatsGame.AnEmptyBoxPostsAnEmptyName:180"
  "SaveStatsGame.ARunQuitWithoutTheNameEntryIsWrittenAndNotMergedIntoTheNext:180"
  "SaveStatsGame.TheRunTimeTextRoundsEachPart:180"
  "SaveStatsGame.TypedTextBeyondThreeCharactersIsRefusedAndAnyCharacterIsTaken:120"
  "SaveStatsGame.WithoutAServerTheBoardDrawsTheErrorLineAndThePostWaitsForTheNextStart:180"
  "TutorialGame.SectionOneTasksEndOnTheirOwnTests:180"
  "TutorialGame.InstructionsNameTheBoundKeysInTheTextBox:120"
  "TutorialGame.TurretPracticePassesUnhitAndRunsAgainAfterAHit:120"
  "TutorialGame.APlaythroughByInputAloneRecordsCompletionAndReturnsToTheMenu:240"
  "StoryStageGame.TheStageRunsEachKeyOnItsStepBringsOnTheBossAndKeepsItOnDeath:400"
  "PuzzleSolutions.TheTwentyInARowFromTheLogoByInputAlone:300"
  "StoryStageGame.WithoutInputTheSlidesLast540240660And540StepsThenTheFadeIsAsked:300"
  "SaveStatsGame.ClosingTheGameDuringARunWritesTheRun:180"
  "SaveStatsGame.InitialsThatAreNoTextFallBackToTheirDefault:120"
  "OnlineClient.PlainHttpGoesOnlyToThisMachineOnEveryHop:180"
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
