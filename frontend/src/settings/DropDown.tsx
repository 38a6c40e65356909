import { useState } from 'react';
import { Chevron } from './Chevron';
import { DropDownOption } from './DropDownOption';

interface DropDownProps<T extends string> {
  selectionFunc: (value: T) => void;
  /** Shown as the selected entry; empty while nothing is chosen yet. */
  currentSelection: T | null | undefined;
  /** The other entries, in the order shown. */
  selectionOptions: readonly T[];
  settingTitle: string;
  isCentered?: boolean;
}

/**
 * A settings row with a list that opens and closes on every click in the row; choosing an
 * entry therefore closes it too. The row itself is no button, so that the entries inside
 * stay buttons of their own (a button inside a button hides them from assistive technology);
 * the selected entry is the keyboard's way to open and close the list.
 */
export function DropDown<T extends string>({
  selectionFunc,
  currentSelection,
  selectionOptions,
  settingTitle,
  isCentered = false,
}: DropDownProps<T>) {
  const [opened, setOpened] = useState(false);
  const listClass = `settingsDropDown${opened ? ' opened' : ''}${isCentered ? ' centered' : ''}`;
  return (
    <div className="settingsoption" onClick={() => setOpened((o) => !o)}>
      <p className="settingsname">{settingTitle}</p>
      <div className="settingsInteractionButton">
        <div className={listClass}>
          <button
            type="button"
            className="dropDownOption dropDownSelected"
            aria-expanded={opened}
          >
            <p className="dropDownText">{currentSelection ?? ''}</p>
            <Chevron open={opened} className="feathersettings feather-chevron" />
          </button>
          {selectionOptions.map((option) => (
            <DropDownOption
              key={option}
              optionTitle={option}
              selectionFunction={selectionFunc}
              functionParameters={option}
            />
          ))}
        </div>
      </div>
    </div>
  );
}
