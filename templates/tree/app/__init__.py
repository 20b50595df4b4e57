from .my_folder.controller import Controller as MyFolder
from .my_entity_type.controller import Controller as MyEntityType

from ostrel import InitialEntity

initial_entities = [
    InitialEntity('MyFolder', name='My Folder'),
]
